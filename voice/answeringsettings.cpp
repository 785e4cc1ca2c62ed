/*
 * Reads and writes the [AnsweringMachine] group of an INI settings file. load() starts from the
 * struct's defaults and takes each key only if it is present and makes sense; every bad value is
 * named in one problem message. save() writes all five keys and leaves the writing of the file to
 * SettingsFile::write.
 */
#include "answeringsettings.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace {
// A free tr(), because the settings struct is not a QObject; its texts share the
// "AnsweringSettings" translation context.
QString tr(const char *text) { return QCoreApplication::translate("AnsweringSettings", text); }

const QString Group = QStringLiteral("AnsweringMachine");
const QString EnabledKey = QStringLiteral("enabled");
const QString RingsKey = QStringLiteral("rings");
const QString GreetingKey = QStringLiteral("greeting");
const QString MaxSecondsKey = QStringLiteral("maxSeconds");
const QString SpeedKey = QStringLiteral("speed");

// 8000 samples a second at ten bits a byte need 80,000 baud: the standard speeds above it.
constexpr std::array<qint32, 4> VoiceSpeeds = {115200, 230400, 460800, 921600};

// Parses through the string form, so a value such as " 7 " is accepted. Both bounds are inclusive:
// with rings from 1 to 20, "0" or "abc" gives nullopt.
std::optional<int> readInt(const QVariant &value, int low, int high)
{
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (!ok || number < low || number > high)
        return std::nullopt;
    return number;
}
} // namespace

bool AnsweringSettings::isVoiceSpeed(qint32 speed)
{
    return std::find(VoiceSpeeds.cbegin(), VoiceSpeeds.cend(), speed) != VoiceSpeeds.cend();
}

AnsweringSettings AnsweringSettings::load(const QString &path, QString *problem)
{
    // problem must point to a string. It is cleared first, so an empty problem afterwards means
    // that every value present made sense.
    problem->clear();
    AnsweringSettings settings;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    QStringList nonsense;
    // Only true or false are accepted, in any case and with spaces trimmed. A value such as "yes"
    // or "1" is named as nonsense, and enabled stays false.
    if (const QVariant enabled = file.value(EnabledKey); enabled.isValid()) {
        const QString word = enabled.toString().trimmed().toLower();
        if (word == u"true" || word == u"false")
            settings.enabled = word == u"true";
        else
            nonsense << tr("%1 is not true or false").arg(EnabledKey);
    }
    if (const QVariant rings = file.value(RingsKey); rings.isValid()) {
        if (const auto read = readInt(rings, MinRings, MaxRings))
            settings.rings = *read;
        else
            nonsense << tr("%1 is not a number from %2 to %3").arg(RingsKey).arg(MinRings).arg(MaxRings);
    }
    // Taken as it stands with no check; a missing key gives an empty greeting, which means a beep
    // only.
    settings.greeting = file.value(GreetingKey).toString();
    if (const QVariant seconds = file.value(MaxSecondsKey); seconds.isValid()) {
        if (const auto read = readInt(seconds, MinSeconds, MaxSeconds))
            settings.maxSeconds = *read;
        else
            nonsense << tr("%1 is not a number of seconds from %2 to %3")
                                .arg(MaxSecondsKey)
                                .arg(MinSeconds)
                                .arg(MaxSeconds);
    }
    if (const QVariant speed = file.value(SpeedKey); speed.isValid()) {
        bool ok = false;
        // 9600 parses, but it is not one of the voice speeds, so it is rejected.
        const qint32 read = speed.toString().trimmed().toInt(&ok);
        if (ok && isVoiceSpeed(read))
            settings.speed = read;
        else
            nonsense << tr("%1 is not 115200, 230400, 460800 or 921600").arg(SpeedKey);
    }
    // Only the bad values keep their defaults; the valid keys read above stay applied.
    if (!nonsense.isEmpty())
        *problem = tr("The settings file %1 holds answering machine values that make no sense "
                      "(%2); the defaults are used instead.")
                           .arg(QDir::toNativeSeparators(path), nonsense.join(QStringLiteral("; ")));
    return settings;
}

bool AnsweringSettings::save(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    file.setValue(EnabledKey, enabled);
    file.setValue(RingsKey, rings);
    file.setValue(GreetingKey, greeting);
    file.setValue(MaxSecondsKey, maxSeconds);
    file.setValue(SpeedKey, speed);
    file.endGroup();
    return SettingsFile::write(file, error);
}
