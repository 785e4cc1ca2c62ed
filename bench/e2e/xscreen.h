#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdbool.h>
#include <sys/types.h>

// The X server's side: XDamage on the root window reports every change on screen (no window
// manager, no compositor under Xvfb), XTest presses keys and buttons as a user does.
struct rect {
    int x, y, w, h;
};

struct xscreen {
    Display *display;
    int damage_event;
    Damage damage;
    // Changes seen since xscreen_arm(): in the watched rectangle, the first and how many
    // drawing requests (a request's rectangles end with more == False).
    struct rect watched;
    long long first_ns;
    long long last_ns;
    long paints;
    long events; // every damage event since the arming, wherever on screen
};

void xscreen_open(struct xscreen *x);
void xscreen_close(struct xscreen *x);
int xscreen_fd(const struct xscreen *x);
// Takes the damage events that have come (client-side receipt time on the harness's clock).
void xscreen_read(struct xscreen *x);
// Watches area (absolute coordinates) from now on.
void xscreen_arm(struct xscreen *x, struct rect area);
// The largest mapped top-level window of the process pid, or None.
Window xscreen_window_of(struct xscreen *x, pid_t pid);
void xscreen_move(struct xscreen *x, Window window, int left, int top);
void xscreen_click(struct xscreen *x, int left, int top);
// Types text (letters, digits, space, tab) where the keyboard focus is.
void xscreen_type(struct xscreen *x, const char *text);
