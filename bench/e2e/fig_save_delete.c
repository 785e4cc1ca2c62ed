// Save and Delete at 10,000 entries: from the XTest click to PBook.KDX renamed (inotify) and
// to the phone book list changed on screen (XDamage), against the C save floor of the same
// file, round for round.

#include "anchors.h"
#include "clock.h"
#include "figures.h"
#include "session.h"
#include "stats.h"

#include <stdio.h>

enum { BookEntries = 10000 };

struct click_end {
    struct hub *hub;
    long renames;
};

static bool renamed_and_drawn(void *arg)
{
    const struct click_end *e = arg;
    return e->hub->renames > e->renames && e->hub->screen->first_ns != 0;
}

// Clicks control; ms to the rename and to the first change in the list.
static void click_and_time(struct session *s, struct hub *h, struct rect control, double *file_ms,
                           double *screen_ms)
{
    xscreen_arm(h->screen, session_rect(s, BookList));
    struct click_end end = {h, h->renames};
    const long long start = now_ns();
    session_click(s, h, control);
    hub_wait(h, renamed_and_drawn, &end, 30000, "the book saved and the list redrawn");
    *file_ms = (double)(h->renamed_ns - start) / 1e6;
    *screen_ms = (double)(h->screen->first_ns - start) / 1e6;
    hub_idle(h, 100); // the rest of the frame, and the button released
}

// One click's figure, as printed and as its summary row.
static void report(const char *click, const struct series *file, const struct series *ratio,
                   const struct series *floor, const struct series *screen)
{
    char value[512];
    snprintf(value, sizeof value,
             "%s ms to the renamed file = %sx the C floor %s ms; %s ms to the list on screen",
             series_text(file, 2), series_text(ratio, 2), series_text(floor, 2),
             series_text(screen, 2));
    printf("%s: %s\n", click, value);
    char figure[128];
    snprintf(figure, sizeof figure, "%s clicked, 10,000 entries (end to end)", click);
    summary_row(figure, value, "<= 1.5x the C floor; < 10 ms to the list",
                series_median(ratio) <= 1.5 && series_median(screen) < 10);
}

void figure_save_delete(struct bench *b)
{
    char folder[512], floor_path[600];
    folder_make(folder, sizeof folder, b->root, "save", BookEntries);
    snprintf(floor_path, sizeof floor_path, "%s/floor/PBook.KDX", b->root);
    char floor_folder[512];
    folder_make(floor_folder, sizeof floor_folder, b->root, "floor", 0);

    struct session s;
    session_start(&s, &b->hub, folder, NULL, -1, -1);
    hub_watch_folder(&b->hub, folder);
    // "AAAA Bench" sorts first: its row is at the top of the list, on screen.
    session_click(&s, &b->hub, NameField);
    xscreen_type(b->hub.screen, "AAAA Bench");
    session_click(&s, &b->hub, NumberField);
    xscreen_type(b->hub.screen, "0401999888");
    hub_idle(&b->hub, 300);

    struct series save_file = {0}, save_screen = {0}, del_file = {0}, del_screen = {0},
                  floor = {0}, save_ratio = {0}, del_ratio = {0};
    for (int round = 0; round < b->rounds; ++round) {
        double file_ms, screen_ms;
        click_and_time(&s, &b->hub, SaveButton, &file_ms, &screen_ms);
        series_add(&save_file, file_ms);
        series_add(&save_screen, screen_ms);
        const double floor_ms = save_floor_ms(floor_path, BookEntries);
        series_add(&floor, floor_ms);
        series_add(&save_ratio, file_ms / floor_ms);

        // Selecting the top row puts its name and number back into the fields. Tab then
        // takes the focus to Delete, as the click would, so the list's repaint for losing the
        // focus is not taken for its change.
        session_click(&s, &b->hub, (struct rect) {BookList.x, BookList.y + 2, BookList.w, 8});
        hub_idle(&b->hub, 200);
        xscreen_type(b->hub.screen, "\t");
        hub_idle(&b->hub, 200);
        double del_file_ms, del_screen_ms;
        click_and_time(&s, &b->hub, DeleteButton, &del_file_ms, &del_screen_ms);
        series_add(&del_file, del_file_ms);
        series_add(&del_screen, del_screen_ms);
        series_add(&del_ratio, del_file_ms / floor_ms);
        printf("save/delete round %d: Save %.2f ms to the file, %.2f ms to the list; Delete "
               "%.2f / %.2f ms; C floor %.2f ms\n",
               round + 1, file_ms, screen_ms, del_file_ms, del_screen_ms, floor_ms);
    }
    char book[600];
    snprintf(book, sizeof book, "%s/PBook.KDX", folder);
    if (count_lines(book) != BookEntries)
        die("the book does not hold its %d entries after the rounds", BookEntries);
    session_stop(&s, &b->hub);

    report("Save", &save_file, &save_ratio, &floor, &save_screen);
    report("Delete", &del_file, &del_ratio, &floor, &del_screen);
}
