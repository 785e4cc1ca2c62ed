#pragma once

#include <stdbool.h>

// The values of one measure over the rounds of a figure.
enum { MaxRounds = 64 };
struct series {
    int count;
    double values[MaxRounds];
};

void series_add(struct series *s, double value);
double series_median(const struct series *s);
double series_min(const struct series *s);
double series_max(const struct series *s);
// "median (min a, max b)" with the given printf precision.
const char *series_text(const struct series *s, int decimals);

// One row of the table scripts/bench prints at the end: figure, value, goal, met.
void summary_row(const char *figure, const char *value, const char *goal, bool met);
