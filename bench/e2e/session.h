#pragma once

#include "fakemodem.h"
#include "hub.h"
#include "program.h"
#include "xscreen.h"

// One varnel under X on a fake modem of its own, its window placed where the harness says.
struct session {
    struct program program;
    struct modem modem;
    Display *display;
    Window window;
};

// The controls of varnel's window, in its own pixels (the window has a fixed size).
extern const struct rect AnswerButton, HangupButton, NumberField, NameField, SaveButton,
        BookList, DeleteButton, KeysField, CallsList, WholeWindow;

// Starts varnel in folder (extra environment env, may be NULL) and waits for its start-up
// commands and its window, which it then moves to left, top unless left is negative (the
// program may place it again: where it is is read from the server each time). A window moved
// has been seen to be drawn elsewhere afterwards, so only a second window is moved.
// On the hash command set, up once it has sent "AT#CID".
void session_start(struct session *s, struct hub *h, const char *folder, const char *const env[],
                   int left, int top);
// The same on a modem the caller has opened (and given replies of its own), with varnel on
// command_set, up once it has sent a command starting with ready.
void session_start_on(struct session *s, struct hub *h, const char *folder,
                      const char *const env[], int left, int top, const char *command_set,
                      const char *ready);
// Starts a yardstick program (binary --port <its modem> extra...) in folder on a modem of its
// own, up once its window is on the screen. It stops with session_stop.
void session_start_anchor(struct session *s, struct hub *h, const char *folder,
                          const char *binary, const char *const extra[]);
void session_stop(struct session *s, struct hub *h);
// A control's place on the screen, where the window is now.
struct rect session_rect(const struct session *s, struct rect control);
void session_click(struct session *s, struct hub *h, struct rect control);
