#include "session.h"

#include "clock.h"

#include <stdio.h>
#include <string.h>

const struct rect AnswerButton = {8, 8, 137, 25};
const struct rect HangupButton = {8, 40, 137, 25};
const struct rect NumberField = {8, 216, 137, 19};
const struct rect NameField = {8, 256, 137, 19};
const struct rect SaveButton = {80, 280, 57, 25};
const struct rect BookList = {8, 312, 137, 69};
const struct rect DeleteButton = {8, 384, 129, 25};
const struct rect KeysField = {8, 432, 137, 19};
const struct rect CallsList = {8, 504, 137, 56};
const struct rect WholeWindow = {0, 0, 153, 568};

struct started {
    struct session *s;
    struct hub *h;
    const char *ready;
};

static bool has_started(void *arg)
{
    const struct started *st = arg;
    if (!modem_last(&st->s->modem, st->ready))
        return false;
    st->s->window = xscreen_window_of(st->h->screen, st->s->program.pid);
    return st->s->window != None;
}

void session_start(struct session *s, struct hub *h, const char *folder, const char *const env[],
                   int left, int top)
{
    modem_open(&s->modem);
    session_start_on(s, h, folder, env, left, top, "hash", "AT#CID");
}

void session_start_on(struct session *s, struct hub *h, const char *folder,
                      const char *const env[], int left, int top, const char *command_set,
                      const char *ready)
{
    hub_add_modem(h, &s->modem);
    char *argv[] = {VARNEL_BINARY, "--port", s->modem.slave, "--command-set", (char *)command_set,
                    "--no-notify", NULL};
    program_start(&s->program, folder, argv, env, false);
    struct started st = {s, h, ready};
    hub_wait(h, has_started, &st, 120000, "varnel's start-up (see program.log)");
    s->display = h->screen->display;
    if (left >= 0)
        xscreen_move(h->screen, s->window, left, top);
    hub_idle(h, 300); // its first frames
    modem_forget(&s->modem);
}

struct found {
    struct session *s;
    struct hub *h;
};

static bool has_window(void *arg)
{
    const struct found *f = arg;
    f->s->window = xscreen_window_of(f->h->screen, f->s->program.pid);
    return f->s->window != None;
}

void session_start_anchor(struct session *s, struct hub *h, const char *folder,
                          const char *binary, const char *const extra[])
{
    modem_open(&s->modem);
    hub_add_modem(h, &s->modem);
    char *argv[16] = {(char *)binary, "--port", s->modem.slave};
    int argc = 3;
    for (int i = 0; extra && extra[i]; ++i) {
        if (argc == 15)
            die("too many arguments for %s", binary);
        argv[argc++] = (char *)extra[i];
    }
    argv[argc] = NULL;
    program_start(&s->program, folder, argv, NULL, false);
    struct found f = {s, h};
    hub_wait(h, has_window, &f, 60000, "the yardstick's window");
    s->display = h->screen->display;
    hub_idle(h, 300); // its first frames
    modem_forget(&s->modem);
}

void session_stop(struct session *s, struct hub *h)
{
    if (!program_stop(&s->program))
        fprintf(stderr, "bench_e2e: the program in %s did not end on SIGTERM\n",
                s->program.folder);
    hub_remove_modem(h, &s->modem);
    modem_close(&s->modem);
}

struct rect session_rect(const struct session *s, struct rect control)
{
    int left = 0, top = 0;
    Window child;
    if (!XTranslateCoordinates(s->display, s->window, DefaultRootWindow(s->display), 0, 0, &left,
                               &top, &child))
        die("varnel's window is not on the screen");
    return (struct rect) {left + control.x, top + control.y, control.w, control.h};
}

void session_click(struct session *s, struct hub *h, struct rect control)
{
    const struct rect r = session_rect(s, control);
    xscreen_click(h->screen, r.x + r.w / 2, r.y + r.h / 2);
}
