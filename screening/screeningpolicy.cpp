#include "screeningpolicy.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("ScreeningPolicy", text); }

const QString Group = QStringLiteral("Screening");
const QString ModeKey = QStringLiteral("mode");
const QString UnknownActionKey = QStringLiteral("unknownAction");
const QString RepeatKey = QStringLiteral("repeatMinutes");
// A day: beyond that "calls again in a hurry" means nothing.
constexpr int MaxRepeatMinutes = 24 * 60;
} // namespace

QString ScreeningPolicy::modeName(Mode mode)
{
    return mode == Mode::Known ? QStringLiteral("known") : QStringLiteral("everyone");
}

std::optional<ScreeningPolicy::Mode> ScreeningPolicy::modeFromName(QStringView name)
{
    for (const Mode mode : {Mode::Everyone, Mode::Known}) {
        if (name.compare(modeName(mode), Qt::CaseInsensitive) == 0)
            return mode;
    }
    return std::nullopt;
}

ScreeningPolicy ScreeningPolicy::load(const QString &path, QString *problem)
{
    problem->clear();
    ScreeningPolicy policy;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    QStringList nonsense;
    if (const QVariant mode = file.value(ModeKey); mode.isValid()) {
        if (const auto read = modeFromName(mode.toString().trimmed()))
            policy.mode = *read;
        else
            nonsense << tr("%1 is not everyone or known").arg(ModeKey);
    }
    if (const QVariant action = file.value(UnknownActionKey); action.isValid()) {
        if (const auto read = ScreeningRule::actionFromName(action.toString().trimmed()))
            policy.unknownAction = *read;
        else
            nonsense << tr("%1 is not ring, quiet or reject").arg(UnknownActionKey);
    }
    if (const QVariant repeat = file.value(RepeatKey); repeat.isValid()) {
        bool ok = false;
        const int minutes = repeat.toString().trimmed().toInt(&ok);
        if (ok && minutes >= 0 && minutes <= MaxRepeatMinutes)
            policy.repeatMinutes = minutes;
        else
            nonsense << tr("%1 is not a number of minutes from 0 to %2")
                                .arg(RepeatKey)
                                .arg(MaxRepeatMinutes);
    }
    if (!nonsense.isEmpty())
        *problem = tr("The settings file %1 holds screening values that make no sense (%2); "
                      "the defaults are used instead.")
                           .arg(QDir::toNativeSeparators(path), nonsense.join(QStringLiteral("; ")));
    return policy;
}

bool ScreeningPolicy::save(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(Group);
    file.setValue(ModeKey, modeName(mode));
    file.setValue(UnknownActionKey, ScreeningRule::actionName(unknownAction));
    file.setValue(RepeatKey, repeatMinutes);
    file.endGroup();
    return SettingsFile::write(file, error);
}
