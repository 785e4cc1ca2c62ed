#pragma once

#include <history/callsfile.h>

#include <QString>

#include <optional>

// The last calls of calls.csv, read from the end of the file: a client that connects again
// and again must not make the window read a history of years each time.
namespace RecentCalls {

// The last count calls of the file at path, oldest first, as CallsFile::read would give
// them; a missing file has none. The system's reason when the file could not be read.
std::optional<QString> read(const QString &path, int count, CallsFile::Parsed &parsed);

} // namespace RecentCalls
