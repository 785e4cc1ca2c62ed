#pragma once

#include <QString>

class QSettings;

// Where Varnel keeps its settings: $XDG_CONFIG_HOME/varnel/varnel.conf, an INI file that the
// start-up layer and the capabilities each read their own groups of.
namespace SettingsFile {

// Read from the environment each time, not cached as QSettings' own default path is, so a
// test can point it elsewhere.
QString path();

// Writes what was set in file to its disk; false, with a sentence for the user in error, when
// it could not be written.
bool write(QSettings &file, QString *error);

} // namespace SettingsFile
