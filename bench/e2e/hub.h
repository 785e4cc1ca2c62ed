#pragma once

#include "fakemodem.h"
#include "xscreen.h"

#include <stdbool.h>

// The harness's one wait: poll() over the fake modems, the X connection and inotify, so the
// modems answer and the screen and files are watched while any figure waits for anything.
enum { MaxModems = 4 };
struct hub {
    struct xscreen *screen;
    struct modem *modems[MaxModems];
    int modem_count;
    int inotify;
    int watch;
    // Since hub_watch_folder(): the last rename onto PBook.KDX, the last write to calls.csv.
    long long renamed_ns;
    long long calls_written_ns;
    long renames;
};

void hub_open(struct hub *h, struct xscreen *screen);
void hub_close(struct hub *h);
void hub_add_modem(struct hub *h, struct modem *m);
void hub_remove_modem(struct hub *h, struct modem *m);
// Files of this folder are watched from now on (the folder watched before, no longer).
void hub_watch_folder(struct hub *h, const char *folder);
// Serves everything until done(arg) holds; dies with what after timeout_ms.
void hub_wait(struct hub *h, bool (*done)(void *), void *arg, int timeout_ms, const char *what);
// Serves everything for ms milliseconds.
void hub_idle(struct hub *h, int ms);
