#pragma once

#include <QString>

class QCoreApplication;

// What the user may choose when starting the program: nothing else is configurable.
struct CommandLine
{
    QString portName;
    bool listPorts = false;
};

// Handles --help and --version itself (they print and exit), and exits with a usage
// message on an unknown option.
CommandLine parseCommandLine(const QCoreApplication &app);
