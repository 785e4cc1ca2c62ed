#include "settings.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("Settings", text); }

const QString PortKey = QStringLiteral("port");
const QString CommandSetKey = QStringLiteral("commandSet");

// QSettings skips lines it cannot read without a word; a file with such lines was not
// written by it, and what it seems to hold cannot be trusted.
bool looksLikeIni(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const bool readable = line.isEmpty() || line.startsWith(';') || line.startsWith('#')
                || (line.startsWith('[') && line.endsWith(']')) || line.indexOf('=') > 0;
        if (!readable)
            return false;
    }
    return true;
}
} // namespace

QString Settings::filePath() { return SettingsFile::path(); }

Settings Settings::load(QString *problem)
{
    problem->clear();
    Settings loaded;
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists())
        return loaded;
    if (!info.isFile() || !info.isReadable()) {
        *problem = tr("The settings file %1 cannot be read; it is ignored.")
                           .arg(QDir::toNativeSeparators(path));
        return loaded;
    }
    const QSettings file(path, QSettings::NativeFormat);
    if (file.status() != QSettings::NoError || !looksLikeIni(path)) {
        *problem = tr("The settings file %1 is not a settings file; it is ignored.")
                           .arg(QDir::toNativeSeparators(path));
        return loaded;
    }

    QStringList nonsense;
    const QVariant port = file.value(PortKey);
    if (port.isValid()) {
        // A list or an empty word names no device.
        if (port.typeId() == QMetaType::QString && !port.toString().trimmed().isEmpty())
            loaded.portName = port.toString().trimmed();
        else
            nonsense << tr("%1 names no device").arg(PortKey);
    }
    const QVariant commandSet = file.value(CommandSetKey);
    if (commandSet.isValid()) {
        loaded.commandSet = commandSet.typeId() == QMetaType::QString
                ? CommandSetChoice::fromName(commandSet.toString().trimmed())
                : std::nullopt;
        if (!loaded.commandSet)
            nonsense << tr("%1 is not one of %2")
                                .arg(CommandSetKey,
                                     CommandSetChoice::names().join(QStringLiteral(", ")));
    }
    if (!nonsense.isEmpty())
        *problem =
                tr("The settings file %1 holds values that make no sense (%2); they are "
                   "ignored.")
                        .arg(QDir::toNativeSeparators(path), nonsense.join(QStringLiteral("; ")));
    return loaded;
}

bool Settings::save(QString *error) const
{
    QSettings file(filePath(), QSettings::NativeFormat);
    file.setValue(PortKey, portName);
    if (commandSet)
        file.setValue(CommandSetKey, commandSet->name());
    return SettingsFile::write(file, error);
}
