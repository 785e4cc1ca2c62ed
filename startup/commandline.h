#pragma once

#include <QString>

class QCoreApplication;

// What the user may choose when starting the program: nothing else is configurable.
struct CommandLine
{
    QString portName;
    bool listPorts = false;
    // Run on the modem simulator in a child process instead of portName.
    bool simulate = false;
    // Write every byte exchanged with the modem to standard error, or to traceFile.
    bool trace = false;
    QString traceFile;
    // Announce inbound calls on the desktop (--no-notify turns it off).
    bool notify = true;
};

// Handles --help and --version itself (they print and exit), and exits with a usage
// message on an unknown option.
CommandLine parseCommandLine(const QCoreApplication &app);

// Whether the arguments only ask for information printed on the terminal, so the program
// can answer without a display.
bool needsNoWindow(int argc, const char *const *argv);
