/*
 * Waits on the X connection, one inotify watch and the registered modems' pty masters in one poll,
 * then drains each. The renames of PBook.KDX and the writes to calls.csv in the watched folder are
 * stamped with their time, and renames are counted. hub_wait serves in slices of at most 50 ms
 * until its predicate holds, and dies at the deadline. hub_idle serves for a fixed time.
 */
#include "hub.h"

#include "clock.h"

#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

void hub_open(struct hub *h, struct xscreen *screen)
{
    memset(h, 0, sizeof *h);
    h->screen = screen;
    // A watch of -1 means no folder is watched yet, so the first hub_watch_folder removes nothing.
    h->watch = -1;
    h->inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (h->inotify < 0)
        die("inotify");
}

void hub_close(struct hub *h)
{
    if (h->inotify >= 0)
        close(h->inotify);
    h->inotify = -1;
}

static void take_x_events(void *screen) { xscreen_read(screen); }

void hub_add_modem(struct hub *h, struct modem *m)
{
    if (h->modem_count == MaxModems)
        die("too many modems");
    // The modem's on_full hook is set to drain this screen's X events.
    m->on_full = take_x_events;
    m->on_full_arg = h->screen;
    h->modems[h->modem_count++] = m;
}

void hub_remove_modem(struct hub *h, struct modem *m)
{
    for (int i = 0; i < h->modem_count; ++i) {
        if (h->modems[i] == m)
            h->modems[i] = h->modems[--h->modem_count];
    }
}

void hub_watch_folder(struct hub *h, const char *folder)
{
    if (h->watch >= 0)
        inotify_rm_watch(h->inotify, h->watch);
    h->watch = inotify_add_watch(h->inotify, folder, IN_MOVED_TO | IN_MODIFY);
    if (h->watch < 0)
        die("inotify on %s", folder);
    // Stamps and the count restart here, so later waits see only this folder's events.
    h->renamed_ns = h->calls_written_ns = 0;
    h->renames = 0;
}

static void read_inotify(struct hub *h)
{
    char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    ssize_t n;
    while ((n = read(h->inotify, buffer, sizeof buffer)) > 0) {
        // One stamp is taken per read, so events that arrive in the same batch share it.
        const long long at = now_ns();
        for (char *p = buffer; p < buffer + n;) {
            const struct inotify_event *e = (const struct inotify_event *)p;
            // Only events for the current watch that carry a file name are looked at.
            if (e->wd == h->watch && e->len) {
                if ((e->mask & IN_MOVED_TO) && strcmp(e->name, "PBook.KDX") == 0) {
                    h->renamed_ns = at;
                    ++h->renames;
                }
                if ((e->mask & IN_MODIFY) && strcmp(e->name, "calls.csv") == 0)
                    h->calls_written_ns = at;
            }
            p += sizeof *e + e->len;
        }
    }
}

static void serve(struct hub *h, int timeout_ms)
{
    // The layout is X at 0, inotify at 1, then modem i at 2+i, which the check of revents below
    // relies on.
    struct pollfd fds[MaxModems + 2];
    int n = 0;
    fds[n++] = (struct pollfd) {xscreen_fd(h->screen), POLLIN, 0};
    fds[n++] = (struct pollfd) {h->inotify, POLLIN, 0};
    for (int i = 0; i < h->modem_count; ++i)
        fds[n++] = (struct pollfd) {h->modems[i]->master, POLLIN, 0};
    // Xlib may hold events already read from the socket.
    if (XPending(h->screen->display))
        timeout_ms = 0;
    if (poll(fds, (nfds_t)n, timeout_ms) < 0)
        die("poll");
    // These two reads run on every wakeup; the inotify descriptor is non-blocking, so an empty
    // queue returns at once.
    xscreen_read(h->screen);
    read_inotify(h);
    for (int i = 0; i < h->modem_count; ++i) {
        if (fds[2 + i].revents)
            modem_read(h->modems[i]);
    }
}

void hub_wait(struct hub *h, bool (*done)(void *), void *arg, int timeout_ms, const char *what)
{
    const long long deadline = now_ns() + timeout_ms * 1000000LL;
    while (!done(arg)) {
        const long long left = (deadline - now_ns()) / 1000000;
        if (left <= 0)
            die("timed out waiting for %s", what);
        // Capping the slice at 50 ms has done rechecked at least that often. For example, 120 ms
        // left serves for 50 ms.
        serve(h, (int)(left < 50 ? left : 50));
    }
}

void hub_idle(struct hub *h, int ms)
{
    const long long deadline = now_ns() + ms * 1000000LL;
    // The loop ends once less than a whole millisecond remains.
    for (long long left; (left = (deadline - now_ns()) / 1000000) > 0;)
        serve(h, (int)left);
}
