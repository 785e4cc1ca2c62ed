#pragma once

#include <QString>

// What the program says on the terminal, in the one form a user can grep for.
namespace Console {

// Prints "varnel: <text>" on standard error, at once.
void error(const QString &text);

} // namespace Console
