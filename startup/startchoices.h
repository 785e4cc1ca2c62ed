#pragma once

#include "commandline.h"
#include "commandsetchoice.h"
#include "settings.h"

#include <QString>

// The port and the command set a start uses.
struct StartChoices
{
    QString portName; // empty for a simulated modem: the simulator names its port
    CommandSetChoice commandSet;

    friend bool operator==(const StartChoices &, const StartChoices &) = default;
};

// The command line first, then the settings file, then the defaults (defaultPort, and the
// "#" commands). A simulated modem has nothing to do with the real one the settings
// remember: only the command line counts for it.
StartChoices settleChoices(const CommandLine &options, const Settings &settings,
                           const QString &defaultPort);
