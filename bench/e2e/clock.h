#pragma once

// The one clock of the harness, and how it gives up.

long long now_ns(void);
double ms_since(long long start_ns);
// Prints "bench_e2e: <what>" and ends the harness; the registered clean-up runs first.
_Noreturn void die(const char *format, ...);
// Called by die() before it exits: ends the programs started and removes the temp folder.
void on_die(void (*cleanup)(void));
