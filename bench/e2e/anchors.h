#pragma once

#include "fakemodem.h"

#include <stddef.h>

// The yardsticks each figure is divided by, taken in the same run, round for round.

// A raw C reader on the pty's other end reading the same bytes the modem writes in writes of
// chunk bytes: ms from the first write to the reader having them all.
double raw_reader_ms(const char *bytes, size_t size, size_t chunk);

// A raw C client sending commands (each with CR) on the modem's pty, one after the other,
// each once the previous reply has come; the modem logs each turn as it does for varnel.
// Returns the client's CPU time in ns.
long long raw_client(struct modem *m, const char *const commands[], int count);

// The C save floor: formats the generated book of entries, writes it beside path, fsyncs
// and renames it onto path, in ms.
double save_floor_ms(const char *path, int entries);
