#pragma once

#include "commandsetchoice.h"

#include <QString>

#include <optional>

// The port and command set chosen in the port chooser, kept for the next start in
// $XDG_CONFIG_HOME/varnel/varnel.conf (an INI file, keys "port" and "commandSet" in
// [General]). Only the chooser and the waiting window's offer of the other command set
// write it; the command line overrides it for one run.
struct Settings
{
    QString portName; // empty: none remembered
    std::optional<CommandSetChoice> commandSet;

    static QString filePath();
    // What the file holds. A file that cannot be read, or a value that makes no sense, is
    // left out and described in problem; a missing file is no problem.
    static Settings load(QString *problem);
    // False, with error, when the file could not be written.
    bool save(QString *error) const;
};
