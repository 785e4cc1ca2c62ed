#pragma once

#include <stdbool.h>
#include <sys/types.h>

// A program the harness starts: varnel or the bare window, in a working folder of its own.
struct program {
    pid_t pid;
    int err; // its standard error when piped, else -1
    char folder[256];
};

// A new folder under root holding a phone book of entries ("Name 00001" ...) in list order,
// none when entries is 0.
void folder_make(char *folder, size_t size, const char *root, const char *name, int entries);
// varnel's settings file in the harness's own XDG_CONFIG_HOME, written whole with contents
// (INI text), or removed, so the figure after starts with none.
void settings_write(const char *contents);
void settings_remove(void);
// The line of entry i of a generated book, as varnel writes it.
int book_line(char *line, size_t size, int i);

// argv[0] is the binary; the program's working folder is folder. Extra environment in env
// ("NAME=value", NULL-ended, may be NULL). Standard error is piped when pipe_err.
void program_start(struct program *p, const char *folder, char *const argv[],
                   const char *const env[], bool pipe_err);
// SIGTERM, then SIGKILL if it has not ended within 10 s; true if it ended on the SIGTERM.
bool program_stop(struct program *p);
// Ends every program still running (SIGKILL): the clean-up when the harness fails.
void programs_kill_all(void);
// The CPU time the process has run, in ns (scheduler accounting, finer than clock ticks).
long long program_cpu_ns(pid_t pid);
