#pragma once

#include <cstdio>

// One row of the table scripts/bench prints at the end: figure, value, goal, met.
inline void summaryRow(const char *figure, const char *value, const char *goal, bool met)
{
    std::printf("summary|%s|%s|%s|%s\n", figure, value, goal, met ? "yes" : "NO");
    std::fflush(stdout);
}

// A row for a figure that has no goal of its own.
inline void summaryRow(const char *figure, const char *value)
{
    std::printf("summary|%s|%s|-|-\n", figure, value);
    std::fflush(stdout);
}
