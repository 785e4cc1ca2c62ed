#pragma once

#include <stdbool.h>
#include <stddef.h>

// The modem end of a pseudo-terminal: reads the commands the program sends, answers each as a
// hash-family voice modem with echo off does, and writes scripted bytes. Every read and write
// is timestamped (CLOCK_MONOTONIC): a command carries the time its CR was read, a reply the
// time its last byte was written.
enum { MaxTurns = 256 };
struct turn {
    char command[32];
    long long read_ns;    // the command's CR read
    long long replied_ns; // the reply written
};

struct modem {
    int master;
    int held; // the harness's own open of the slave, never read
    char slave[64];
    char pending[512];
    size_t pending_len;
    bool answering; // reply to each command as it comes
    int turns;      // commands read since the last modem_forget()
    struct turn log[MaxTurns];
    long long bytes_written;
    // Called each time a write finds the pty full: the harness takes in its X events
    // meanwhile, so the server never holds a long backlog of them for it.
    void (*on_full)(void *);
    void *on_full_arg;
    // A figure that plays another kind of modem: its replies in place of modem_reply(), and,
    // while data is set, the raw bytes the program sends (voice data), each read's bytes with
    // the time of that read; data returns how many it took, the rest are commands again.
    const char *(*reply)(struct modem *m, const char *command);
    size_t (*data)(struct modem *m, const char *bytes, size_t size, long long read_ns);
    void *owner;
};

void modem_open(struct modem *m);
void modem_close(struct modem *m);
// Reads what the program has sent (without blocking); answers it when answering.
void modem_read(struct modem *m);
// Writes bytes in writes of at most chunk bytes, blocking until the pty takes them all.
void modem_write(struct modem *m, const char *bytes, size_t size, size_t chunk);
void modem_forget(struct modem *m);
// Drops what the program before left unread, for the next program on the same port.
void modem_flush(struct modem *m);
// The latest command read that starts with prefix, or NULL.
const struct turn *modem_last(const struct modem *m, const char *prefix);
// The reply a hash-family modem gives to command.
const char *modem_reply(const char *command);
