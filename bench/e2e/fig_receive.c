// Receive path: a flood of callers and the keys they type, written in 64-byte writes as fast
// as the port takes them, to varnel with a 100,000-entry book, against a raw reader of the
// same bytes; and how often the window is painted meanwhile.

#include "anchors.h"
#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { BookEntries = 100000, Calls = 2000, Chunk = 64 };
static const double LineRate = 960.0; // bytes per second at 9600 baud, 8N1
static const char CallerKeys[] = "0401234";

// Calls, each followed by keys; then "*" puts every digit typed into the number field,
// "2", "0", "3" spell "ad" in letter mode, "*" makes it the name and "#" stores the entry:
// the stored number shows that every key arrived. A call goes into calls.csv when the next
// caller's number line ends it, so one more caller comes last: its number line, read after
// the keys, writes the flood's last call, which ends the flood.
static void make_flood(struct text *flood, struct text *digits)
{
    char number[16];
    for (int call = 1; call <= Calls; ++call) {
        if (call % 2)
            snprintf(number, sizeof number, "0%09u", (unsigned)call * 37u * 7919u % 1000000000u);
        else
            snprintf(number, sizeof number, "0899%06d", call);
        add_call(flood, number, call % 3 ? "SMITH J" : NULL);
        for (const char *k = CallerKeys; *k; ++k) {
            add_key(flood, *k);
            text_add(digits, "%c", *k);
        }
    }
    for (const char *k = "*203*#"; *k; ++k)
        add_key(flood, *k);
    add_call(flood, "0899999999", NULL);
}

struct flood_end {
    const char *calls;
    struct hub *hub;
    long long seen_ns;
    long long end_ns;
};

static bool all_listed(void *arg)
{
    struct flood_end *e = arg;
    if (e->hub->calls_written_ns == e->seen_ns)
        return false;
    e->seen_ns = e->hub->calls_written_ns;
    // The header, the warm-up call and every call of the flood: the last of them is written
    // by the closing caller's number line, which comes after the keys.
    if (count_lines(e->calls) < 2 + Calls)
        return false;
    e->end_ns = e->seen_ns;
    return true;
}

static bool file_has(const char *path, const char *needle)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    rewind(file);
    char *bytes = malloc((size_t)size + 1);
    const bool read = bytes && fread(bytes, 1, (size_t)size, file) == (size_t)size;
    fclose(file);
    bool found = false;
    if (read) {
        bytes[size] = '\0';
        found = strstr(bytes, needle) != NULL;
    }
    free(bytes);
    return found;
}

void figure_receive(struct bench *b)
{
    struct text flood = {0}, digits = {0};
    make_flood(&flood, &digits);
    struct text stored = {0}; // the entry "#" stores: every digit typed, in order
    text_add(&stored, "\"ad\",\"%s\"", digits.bytes);
    struct series line_rates = {0}, ratios = {0}, raw_rates = {0}, paint_rates = {0};
    for (int round = 0; round < b->rounds; ++round) {
        char name[32];
        snprintf(name, sizeof name, "receive-%d", round);
        char folder[512], calls[600], book[600];
        folder_make(folder, sizeof folder, b->root, name, BookEntries);
        snprintf(calls, sizeof calls, "%s/calls.csv", folder);
        snprintf(book, sizeof book, "%s/PBook.KDX", folder);

        struct session s;
        session_start(&s, &b->hub, folder, NULL, -1, -1);
        // The first caller builds the book's number index: not part of the flood (the flood's
        // first number line writes it to calls.csv, as one line more).
        struct text warm = {0};
        add_call(&warm, "0401000001", NULL);
        modem_write(&s.modem, warm.bytes, warm.size, Chunk);
        text_free(&warm);
        hub_idle(&b->hub, 1500);
        hub_watch_folder(&b->hub, folder);
        xscreen_arm(b->hub.screen, session_rect(&s, WholeWindow));

        const long long start = now_ns();
        modem_write(&s.modem, flood.bytes, flood.size, Chunk);
        struct flood_end end = {calls, &b->hub, 0, 0};
        hub_wait(&b->hub, all_listed, &end, 600000, "every call of the flood in calls.csv");
        const double ms = (double)(end.end_ns - start) / 1e6;
        const double paints = (double)b->hub.screen->paints;
        const long events = b->hub.screen->events;
        if (b->hub.renames < 1 || !file_has(book, stored.bytes))
            die("the keys typed in the flood were not all stored (see %s)", book);
        session_stop(&s, &b->hub);

        const double raw_ms = raw_reader_ms(flood.bytes, flood.size, Chunk);
        const double rate = (double)flood.size / (ms / 1000.0) / LineRate;
        series_add(&line_rates, rate);
        series_add(&raw_rates, (double)flood.size / (raw_ms / 1000.0) / LineRate);
        series_add(&ratios, ms / raw_ms);
        series_add(&paint_rates, paints / (ms / 1000.0));
        printf("receive round %d: %zu bytes in %.1f ms = %.0fx line rate (raw reader %.2f ms), "
               "%.0f paints = %.0f/s (damage events anywhere: %ld)\n",
               round + 1, flood.size, ms, rate, raw_ms, paints, paints / (ms / 1000.0), events);
    }
    char value[512];
    snprintf(value, sizeof value,
             "%sx line rate (raw reader %sx; varnel takes %sx the raw reader's time); "
             "%s paints/s; %d calls, %d keys, %zu bytes",
             series_text(&line_rates, 0), series_text(&raw_rates, 0), series_text(&ratios, 1),
             series_text(&paint_rates, 0), Calls, (int)digits.size + 6, flood.size);
    printf("receive path: %s\n", value);
    summary_row("Receive path, 64-byte writes, 100,000 entries, all listed and typed (end to end)",
                value, ">= 2,000x line rate (960 B/s); <= ~60 paints/s",
                series_median(&line_rates) >= 2000 && series_median(&paint_rates) <= 65);
    text_free(&flood);
    text_free(&digits);
    text_free(&stored);
}
