#include "stats.h"

#include "clock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void series_add(struct series *s, double value)
{
    if (s->count == MaxRounds)
        die("more than %d rounds", MaxRounds);
    s->values[s->count++] = value;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

double series_median(const struct series *s)
{
    if (s->count == 0)
        return 0;
    double sorted[MaxRounds];
    memcpy(sorted, s->values, sizeof(double) * (size_t)s->count);
    qsort(sorted, (size_t)s->count, sizeof(double), by_value);
    const int n = s->count;
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double series_min(const struct series *s)
{
    double m = s->count ? s->values[0] : 0;
    for (int i = 1; i < s->count; ++i)
        m = s->values[i] < m ? s->values[i] : m;
    return m;
}

double series_max(const struct series *s)
{
    double m = s->count ? s->values[0] : 0;
    for (int i = 1; i < s->count; ++i)
        m = s->values[i] > m ? s->values[i] : m;
    return m;
}

const char *series_text(const struct series *s, int decimals)
{
    // A few rotating buffers, so one printf can hold several series.
    static char texts[8][96];
    static int next;
    char *text = texts[next++ % 8];
    snprintf(text, sizeof texts[0], "%.*f (min %.*f, max %.*f)", decimals, series_median(s),
             decimals, series_min(s), decimals, series_max(s));
    return text;
}

void summary_row(const char *figure, const char *value, const char *goal, bool met)
{
    printf("summary|%s|%s|%s|%s\n", figure, value, goal, met ? "yes" : "NO");
    fflush(stdout);
}
