// Start-up with a 10,000-entry book against the bare captioned window, alternated: under xcb
// from fork() to the first change on screen (XDamage), and offscreen from fork() to the
// "shown <ns>" line both programs log when their first frame is painted.

#include "clock.h"
#include "figures.h"
#include "program.h"
#include "stats.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Times start-up with a 10,000-entry book against the bare window, two ways. Under xcb, each start
// arms the whole screen and waits through the hub for the first change. Offscreen, it reads the
// program's standard error for its "shown <ns>" stamp and serves the modem itself, since the hub
// is not run then. One start of each comes first and is not counted. Each round then runs bare and
// varnel under xcb and then under offscreen, so every ratio compares neighbouring starts.
enum { BookEntries = 10000 };

static bool drawn(void *arg) { return ((struct hub *)arg)->screen->first_ns != 0; }

static double xcb_start(struct bench *b, struct modem *m, const char *folder, char *const argv[])
{
    static const char *const Env[] = {"QT_QPA_PLATFORM=xcb", NULL};
    // Without this pause, damage from the previous program's window closing could be taken for
    // this start's first frame.
    hub_idle(&b->hub, 300); // the last window's going away is not this one's frame
    // A 32768 by 32768 rectangle covers any screen, so a change anywhere counts.
    xscreen_arm(b->hub.screen, (struct rect) {0, 0, 1 << 15, 1 << 15});
    modem_flush(m);
    struct program p;
    const long long start = now_ns();
    program_start(&p, folder, argv, Env, false);
    // The hub serves the registered modem while it waits, so the port is answered during start-up.
    hub_wait(&b->hub, drawn, &b->hub, 60000, "the first frame");
    const double ms = (double)(b->hub.screen->first_ns - start) / 1e6;
    program_stop(&p);
    return ms;
}

// Reads p's standard error to its "shown <ns>" line, serving the modem meanwhile.
static long long shown_ns(struct program *p, struct modem *m)
{
    char pending[4096];
    size_t have = 0;
    const long long deadline = now_ns() + 60000000000LL;
    while (now_ns() < deadline) {
        // Stderr is entry 0 and the modem's master is entry 1; a poll timeout of 100 ms lets the
        // deadline be checked even when both are quiet.
        struct pollfd fds[2] = {{p->err, POLLIN, 0}, {m->master, POLLIN, 0}};
        if (poll(fds, 2, 100) < 0)
            die("poll");
        if (fds[1].revents)
            modem_read(m);
        if (!fds[0].revents)
            continue;
        // The read leaves one byte free for the terminator written just below.
        const ssize_t n = read(p->err, pending + have, sizeof pending - 1 - have);
        // End of file or a read error stops the loop and falls through to the fatal message.
        if (n <= 0)
            break;
        have += (size_t)n;
        pending[have] = '\0';
        long long ns;
        const char *at = strstr(pending, "shown ");
        // A newline after the stamp is required, so a number cut off mid-read is not parsed short.
        if (at && strchr(at, '\n') && sscanf(at, "shown %lld", &ns) == 1)
            return ns;
        // When the buffer is full, whole lines are dropped and only the partial tail is kept. For
        // example, with 4095 bytes held and the last newline at 4000, from is 4001 and 94 bytes
        // move to the front. With no newline at all, everything is dropped.
        if (have == sizeof pending - 1) {
            const char *keep = strrchr(pending, '\n');
            const size_t from = keep ? (size_t)(keep + 1 - pending) : have;
            memmove(pending, pending + from, have - from);
            have -= from;
        }
    }
    die("%s never logged its first frame", p->folder);
}

static double offscreen_start(const char *folder, char *const argv[], struct modem *m)
{
    static const char *const Env[] = {"QT_QPA_PLATFORM=offscreen",
                                      "QT_LOGGING_RULES=varnel.window.info=true", NULL};
    struct program p;
    modem_flush(m);
    const long long start = now_ns();
    program_start(&p, folder, argv, Env, true);
    const long long shown = shown_ns(&p, m);
    program_stop(&p);
    return (double)(shown - start) / 1e6;
}

static void report(const char *platform, const struct series *varnel, const struct series *bare,
                   const struct series *ratio)
{
    char figure[128], value[512];
    snprintf(value, sizeof value, "%s ms vs bare %s ms = %sx", series_text(varnel, 1),
             series_text(bare, 1), series_text(ratio, 2));
    snprintf(figure, sizeof figure, "Start to first frame, 10,000 entries, %s (end to end)",
             platform);
    printf("start-up, %s: %s\n", platform, value);
    summary_row(figure, value, "<= 1.3x bare window", series_median(ratio) <= 1.3);
}

void figure_startup(struct bench *b)
{
    char folder[512], bare_folder[512];
    folder_make(folder, sizeof folder, b->root, "startup", BookEntries);
    folder_make(bare_folder, sizeof bare_folder, b->root, "startup-bare", 0);
    struct modem m;
    modem_open(&m);
    // The modem joins the hub so that hub_wait in the xcb starts serves it. It is removed before
    // being closed.
    hub_add_modem(&b->hub, &m);
    char *varnel[] = {VARNEL_BINARY, "--port", m.slave, "--command-set", "hash",
                      "--no-notify", NULL};
    char *bare[] = {BARE_WINDOW_BINARY, NULL};

    struct series x_varnel = {0}, x_bare = {0}, x_ratio = {0};
    struct series o_varnel = {0}, o_bare = {0}, o_ratio = {0};
    // One start of each first, for the page cache.
    xcb_start(b, &m, folder, varnel);
    xcb_start(b, &m, bare_folder, bare);
    for (int round = 0; round < b->rounds; ++round) {
        const double xb = xcb_start(b, &m, bare_folder, bare);
        const double xv = xcb_start(b, &m, folder, varnel);
        const double ob = offscreen_start(bare_folder, bare, &m);
        const double ov = offscreen_start(folder, varnel, &m);
        series_add(&x_bare, xb);
        series_add(&x_varnel, xv);
        series_add(&x_ratio, xv / xb);
        series_add(&o_bare, ob);
        series_add(&o_varnel, ov);
        series_add(&o_ratio, ov / ob);
        printf("start-up round %d: xcb %.1f ms vs bare %.1f ms; offscreen %.1f ms vs bare %.1f "
               "ms\n",
               round + 1, xv, xb, ov, ob);
    }
    hub_remove_modem(&b->hub, &m);
    modem_close(&m);
    report("xcb", &x_varnel, &x_bare, &x_ratio);
    report("offscreen", &o_varnel, &o_bare, &o_ratio);
}
