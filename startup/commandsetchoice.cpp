#include "commandsetchoice.h"

namespace {
const QString AutoName = QStringLiteral("auto");
}

std::optional<CommandSetChoice> CommandSetChoice::fromName(QStringView name)
{
    if (name == AutoName)
        return autoDetect();
    if (const std::optional<CommandSet::Id> id = CommandSet::idFromName(name))
        return fixed(*id);
    return std::nullopt;
}

QString CommandSetChoice::name() const { return probe ? AutoName : CommandSet::byId(id).name; }

QStringList CommandSetChoice::names() { return CommandSet::names() << AutoName; }
