#pragma once

#include "testfiles.h"

#include <common/settingsfile.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

// Replaces the settings file the program reads (in the test's own XDG_CONFIG_HOME) with text.
inline bool writeSettings(const QByteArray &text)
{
    const QString path = SettingsFile::path();
    return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, text);
}
