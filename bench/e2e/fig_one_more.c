// One more inbound call, and one more remote key, to the screen with 1,000, 10,000 and
// 100,000 already listed (and typed): from the write of the caller's block (or the key's
// code) to the first change in the inbound list (or the tone field), in interleaved rounds.
// Beside each, the same for bench_barecalls: Qt alone showing the same bytes in a table and a
// field of its own, as many calls listed and as much of the keys shown.

#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <stdio.h>

enum { BookEntries = 10000, Levels = 3 };
static const int Listed[Levels] = {1000, 10000, 100000};

struct listed {
    const char *calls;
    struct hub *hub;
    long long seen_ns;
    long want;
};

static bool calls_listed(void *arg)
{
    struct listed *l = arg;
    if (l->hub->calls_written_ns == l->seen_ns)
        return false;
    l->seen_ns = l->hub->calls_written_ns;
    return count_lines(l->calls) >= l->want;
}

static bool drawn(void *arg) { return ((struct hub *)arg)->screen->first_ns != 0; }

static void number_of(char *number, size_t size, long call)
{
    snprintf(number, size, "0899%06ld", call % 1000000);
}

// Brings the list (and the tone field) to want calls (and keys). Each call but the newest
// is in calls.csv: a call is written when the next caller's number line ends it.
static void fill(struct session *s, struct hub *h, const char *calls, long have, long want)
{
    struct text flood = {0};
    char number[16];
    for (long call = have; call < want; ++call) {
        number_of(number, sizeof number, call);
        add_call(&flood, number, NULL);
        add_key(&flood, (char)('0' + call % 10));
    }
    modem_write(&s->modem, flood.bytes, flood.size, 4096);
    text_free(&flood);
    struct listed l = {calls, h, -1, want - 1};
    hub_wait(h, calls_listed, &l, 900000, "the calls listed");
    hub_idle(h, 500);
}

// ms from writing bytes to the first change in control.
static double to_screen(struct session *s, struct hub *h, const struct text *bytes,
                        struct rect control)
{
    xscreen_arm(h->screen, session_rect(s, control));
    const long long start = now_ns();
    modem_write(&s->modem, bytes->bytes, bytes->size, 64);
    hub_wait(h, drawn, h, 10000, "the change on screen");
    const double ms = (double)(h->screen->first_ns - start) / 1e6;
    hub_idle(h, 100);
    return ms;
}

static void report(const char *name, const struct series m[Levels], const struct series bare[Levels])
{
    const double flat = series_median(&m[2]) / series_median(&m[0]);
    char value[768];
    snprintf(value, sizeof value,
             "%s ms at 100,000 (1,000: %.3f ms, 10,000: %.3f ms; 100,000 / 1,000 = %.2fx); Qt "
             "alone (bench_barecalls) %s ms at 100,000, %.3f ms at 1,000: varnel %.2fx / %.2fx",
             series_text(&m[2], 3), series_median(&m[0]), series_median(&m[1]), flat,
             series_text(&bare[2], 3), series_median(&bare[0]),
             series_median(&m[2]) / series_median(&bare[2]),
             series_median(&m[0]) / series_median(&bare[0]));
    summary_row(name, value, "<= 1 ms, flat (100,000 / 1,000 <= 2x)",
                series_median(&m[2]) <= 1.0 && flat <= 2.0);
}

void figure_one_more(struct bench *b)
{
    char folder[512], calls[600];
    folder_make(folder, sizeof folder, b->root, "onemore", BookEntries);
    snprintf(calls, sizeof calls, "%s/calls.csv", folder);
    struct session s;
    session_start(&s, &b->hub, folder, NULL, -1, -1);
    hub_watch_folder(&b->hub, folder);

    char bare_folder[512];
    folder_make(bare_folder, sizeof bare_folder, b->root, "onemore-bare", 0);

    struct series call_ms[Levels] = {0}, key_ms[Levels] = {0};
    struct series bare_call_ms[Levels] = {0}, bare_key_ms[Levels] = {0};
    long have = 0;
    for (int level = 0; level < Levels; ++level) {
        fill(&s, &b->hub, calls, have, Listed[level]);
        have = Listed[level];
        char count[24];
        snprintf(count, sizeof count, "%ld", have);
        const char *const counts[] = {"--calls", count, "--keys", count, NULL};
        struct session bare;
        session_start_anchor(&bare, &b->hub, bare_folder, BARE_CALLS_BINARY, counts);
        for (int round = 0; round < b->rounds; ++round) {
            struct text call = {0}, key = {0};
            char number[16];
            number_of(number, sizeof number, have++);
            add_call(&call, number, NULL);
            add_key(&key, '5');
            series_add(&call_ms[level], to_screen(&s, &b->hub, &call, CallsList));
            series_add(&bare_call_ms[level], to_screen(&bare, &b->hub, &call, CallsList));
            series_add(&key_ms[level], to_screen(&s, &b->hub, &key, KeysField));
            series_add(&bare_key_ms[level], to_screen(&bare, &b->hub, &key, KeysField));
            text_free(&call);
            text_free(&key);
        }
        session_stop(&bare, &b->hub);
        printf("one more at %d listed: call %s ms, key %s ms\n", Listed[level],
               series_text(&call_ms[level], 3), series_text(&key_ms[level], 3));
        printf("one more at %d listed, Qt alone: call %s ms, key %s ms\n", Listed[level],
               series_text(&bare_call_ms[level], 3), series_text(&bare_key_ms[level], 3));
    }
    session_stop(&s, &b->hub);

    report("One more inbound call, 100,000 listed, to the screen (end to end)", call_ms,
           bare_call_ms);
    report("One more remote key, 100,000 typed, to the screen (end to end)", key_ms,
           bare_key_ms);
}
