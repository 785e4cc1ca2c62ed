#pragma once

#include <modem/commandset.h>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The command set a user asks for: one of the tables, or "auto", which asks the modem with
// query commands which of them it speaks before starting it.
struct CommandSetChoice
{
    bool probe = false;
    CommandSet::Id id = CommandSet::Id::Hash; // when not probing

    static CommandSetChoice fixed(CommandSet::Id id) { return {false, id}; }
    static CommandSetChoice autoDetect() { return {true, CommandSet::Id::Hash}; }

    // As --command-set and the settings file spell it: "hash", "v253" or "auto".
    static std::optional<CommandSetChoice> fromName(QStringView name);
    QString name() const;
    static QStringList names();

    friend bool operator==(const CommandSetChoice &, const CommandSetChoice &) = default;
};
