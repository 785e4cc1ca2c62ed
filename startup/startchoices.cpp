#include "startchoices.h"

StartChoices settleChoices(const CommandLine &options, const Settings &settings,
                           const QString &defaultPort)
{
    if (options.simulate)
        return {{}, options.commandSet.value_or(CommandSetChoice {})};
    const QString portName = !options.portName.isEmpty() ? options.portName
            : !settings.portName.isEmpty()               ? settings.portName
                                                         : defaultPort;
    return {portName,
            options.commandSet.value_or(settings.commandSet.value_or(CommandSetChoice {}))};
}
