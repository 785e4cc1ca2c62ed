#pragma once

#include <QString>

#include <optional>

class Form1;
class SingleInstance;

// What one start of the program asks of the Varnel that runs: a number for ToDial (from a
// tel: link or --dial) and the window in front.
namespace HandOver {

// Hands the request to a Varnel already running, or makes this start the one that runs.
// The exit status when this start ends here: 0 when the running one took the request.
std::optional<int> claim(SingleInstance &instance, const QString &number);

// From here on, the number of this start and of every later one goes into ToDial of form,
// replacing its text; the user presses Call. Until the modem has answered, the window is
// not shown and the number waits in it.
void serve(SingleInstance &instance, Form1 &form, const QString &number);

} // namespace HandOver
