// Command round trip in the real window: a click on Answer makes varnel send the answer's
// three commands, each once the previous reply has come. The modem times each turn from its
// reply written to the next command read, for varnel (GLib's dispatcher, and Qt's own with
// QT_NO_GLIB=1), for a raw C client sending the same commands the same way, and for Qt alone
// (bench_bareclient: a window whose Answer button does the same from its event loop).

#include "anchors.h"
#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <stdio.h>

enum { AnswersPerRound = 5 };
static const char *const Answer[] = {"AT#CLS=8", "ATA", "AT#VLS=5"};
enum { AnswerCommands = 3 };

struct commands_seen {
    struct modem *modem;
    int count;
};

static bool have_commands(void *arg)
{
    const struct commands_seen *c = arg;
    return c->modem->turns >= c->count;
}

// The mean turn in us over the answer's commands, the first in the modem's log.
static double mean_turn_us(const struct modem *m)
{
    if (m->turns < AnswerCommands)
        die("the answer's commands did not all come");
    double total = 0;
    for (int i = 1; i < AnswerCommands; ++i)
        total += (double)(m->log[i].read_ns - m->log[i - 1].replied_ns) / 1e3;
    return total / (AnswerCommands - 1);
}

// AnswersPerRound answers and hang-ups by clicks; the mean turn in us, and the CPU per answer.
static double window_round(struct session *s, struct hub *h, double *cpu_ms)
{
    double total = 0;
    const long long cpu = program_cpu_ns(s->program.pid);
    for (int i = 0; i < AnswersPerRound; ++i) {
        modem_forget(&s->modem);
        session_click(s, h, AnswerButton);
        struct commands_seen seen = {&s->modem, AnswerCommands};
        hub_wait(h, have_commands, &seen, 10000, "the answer's commands");
        for (int k = 0; k < AnswerCommands; ++k) {
            if (!modem_last(&s->modem, Answer[k]))
                die("varnel answered without %s", Answer[k]);
        }
        total += mean_turn_us(&s->modem);
        hub_idle(h, 50);
        modem_forget(&s->modem);
        session_click(s, h, HangupButton);
        seen.count = 1;
        hub_wait(h, have_commands, &seen, 10000, "the hang-up");
        hub_idle(h, 50);
    }
    *cpu_ms = (double)(program_cpu_ns(s->program.pid) - cpu) / 1e6 / AnswersPerRound;
    return total / AnswersPerRound;
}

static double raw_round(double *cpu_ms)
{
    struct modem m;
    modem_open(&m);
    double total = 0;
    long long cpu = 0;
    for (int i = 0; i < AnswersPerRound; ++i) {
        static const char *const AnswerAndHangUp[] = {"AT#CLS=8", "ATA", "AT#VLS=5", "ATH"};
        cpu += raw_client(&m, AnswerAndHangUp, 4);
        total += mean_turn_us(&m);
    }
    modem_close(&m);
    *cpu_ms = (double)cpu / 1e6 / AnswersPerRound;
    return total / AnswersPerRound;
}

void figure_round_trip(struct bench *b)
{
    char glib_folder[512], qt_folder[512];
    folder_make(glib_folder, sizeof glib_folder, b->root, "roundtrip-glib", 100);
    folder_make(qt_folder, sizeof qt_folder, b->root, "roundtrip-qt", 100);
    static const char *const QtDispatcher[] = {"QT_NO_GLIB=1", NULL};
    char bare_folder[512];
    folder_make(bare_folder, sizeof bare_folder, b->root, "roundtrip-bare", 0);
    struct session glib, qt, bare;
    session_start(&glib, &b->hub, glib_folder, NULL, -1, -1);
    session_start(&qt, &b->hub, qt_folder, QtDispatcher, 0, 0);
    // Where neither varnel's window covers its buttons.
    session_start_anchor(&bare, &b->hub, bare_folder, BARE_CLIENT_BINARY, NULL);
    xscreen_move(b->hub.screen, bare.window, 700, 0);
    hub_idle(&b->hub, 300);

    struct series glib_ratio = {0}, qt_ratio = {0}, glib_us = {0}, qt_us = {0}, raw_us = {0};
    struct series bare_us = {0}, glib_to_bare = {0};
    for (int round = 0; round < b->rounds; ++round) {
        double glib_cpu, qt_cpu, raw_cpu, bare_cpu;
        const double g = window_round(&glib, &b->hub, &glib_cpu);
        const double r = raw_round(&raw_cpu);
        const double q = window_round(&qt, &b->hub, &qt_cpu);
        const double a = window_round(&bare, &b->hub, &bare_cpu);
        series_add(&glib_us, g);
        series_add(&qt_us, q);
        series_add(&raw_us, r);
        series_add(&bare_us, a);
        series_add(&glib_ratio, g / r);
        series_add(&qt_ratio, q / r);
        series_add(&glib_to_bare, g / a);
        printf("round trip round %d: GLib %.1f us, Qt's own %.1f us, raw client %.1f us, Qt alone "
               "%.1f us per turn; CPU per answer (and its painting): GLib %.2f ms, Qt's own "
               "%.2f ms, raw client %.3f ms (its whole process), Qt alone %.2f ms\n",
               round + 1, g, q, r, a, glib_cpu, qt_cpu, raw_cpu, bare_cpu);
    }
    session_stop(&glib, &b->hub);
    session_stop(&qt, &b->hub);
    session_stop(&bare, &b->hub);

    char value[768];
    snprintf(value, sizeof value,
             "%s us vs raw client %s us = %sx; Qt alone (bench_bareclient) %s us, varnel %sx "
             "that",
             series_text(&glib_us, 1), series_text(&raw_us, 1), series_text(&glib_ratio, 2),
             series_text(&bare_us, 1), series_text(&glib_to_bare, 2));
    printf("round trip, GLib's dispatcher: %s\n", value);
    summary_row("Command round trip in the window, Answer clicked (end to end)", value,
                "<= 1.5x raw client", series_median(&glib_ratio) <= 1.5);
    snprintf(value, sizeof value, "%s us vs raw client %s us = %sx", series_text(&qt_us, 1),
             series_text(&raw_us, 1), series_text(&qt_ratio, 2));
    printf("round trip, QT_NO_GLIB=1: %s\n", value);
    summary_row("Command round trip in the window, Answer clicked, QT_NO_GLIB=1 (end to end)",
                value, "<= 1.5x raw client", series_median(&qt_ratio) <= 1.5);
}
