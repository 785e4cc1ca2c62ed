#pragma once

#include "commandline.h"

// The program from its command line to the running window: it picks the port, starts the
// simulated modem when asked, brings the modem up and hands over to the window's event loop.
class Launcher
{
public:
    // The whole program, as main() runs it; returns its exit status.
    static int main(int argc, char *argv[]);

    explicit Launcher(const CommandLine &options);
    // Runs the program with an application already created; returns its exit status.
    int exec();

private:
    CommandLine m_options;
};
