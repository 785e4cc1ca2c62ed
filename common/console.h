#pragma once

#include <QString>

// The program's own lines on the terminal, all in the form "varnel: <text>", so a user (or a
// script reading standard error) can tell them from what Qt and the desktop print.
namespace Console {

// Prints the line on standard error at once: the program may be about to end.
void error(const QString &text);

// The same line for a caller that writes it to a stream of its own (tests hand in theirs).
QString prefixed(const QString &text);

} // namespace Console
