#pragma once

#include "hub.h"

// What every figure gets: the hub over the screen, a temp folder of its own, its rounds.
struct bench {
    struct hub hub;
    struct xscreen screen;
    char root[256];
    int rounds;
    int long_rounds; // for the figures whose calls last a minute or more
};

void figure_receive(struct bench *b);
void figure_save_delete(struct bench *b);
void figure_round_trip(struct bench *b);
void figure_one_more(struct bench *b);
void figure_startup(struct bench *b);
void figure_share(struct bench *b);
void figure_answering(struct bench *b);

// Shared by the figures: a text that grows, and a file's lines.
struct text {
    char *bytes;
    size_t size, capacity;
};
void text_add(struct text *t, const char *format, ...);
void text_free(struct text *t);
long count_lines(const char *path);
// A caller's ring with caller identification, as a hash-family modem reports it.
void add_call(struct text *t, const char *number, const char *name);
// One key the caller typed: DLE and its code.
void add_key(struct text *t, char key);
