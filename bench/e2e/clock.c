#include "clock.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void (*die_cleanup)(void);

long long now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

double ms_since(long long start_ns) { return (double)(now_ns() - start_ns) / 1e6; }

void on_die(void (*cleanup)(void)) { die_cleanup = cleanup; }

_Noreturn void die(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("bench_e2e: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    if (die_cleanup) {
        void (*cleanup)(void) = die_cleanup;
        die_cleanup = NULL; // a failure inside the clean-up must not loop
        cleanup();
    }
    exit(1);
}
