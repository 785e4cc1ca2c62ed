#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString SettingsFile::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/varnel/varnel.conf");
}

bool SettingsFile::write(QSettings &file, QString *error)
{
    file.sync();
    if (file.status() == QSettings::NoError)
        return true;
    *error = QCoreApplication::translate("SettingsFile",
                                         "The settings could not be written to %1.")
                     .arg(QDir::toNativeSeparators(file.fileName()));
    return false;
}
