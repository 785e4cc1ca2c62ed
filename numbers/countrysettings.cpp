#include "countrysettings.h"

#include "numberrules.h"
#include "t35.h"

#include <common/settingsfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("CountrySettings", text); }

const QString CountryKey = QStringLiteral("country");
const QString ModemCountryKey = QStringLiteral("modemCountry");
const QString MatchingKey = QStringLiteral("CallerId/matching");
} // namespace

QString CountrySettings::localeCountry(const QLocale &locale)
{
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return {};
    const QString code = QLocale::territoryToCode(locale.territory());
    return NumberRules::isCountryCode(code) ? code.toUpper() : QString();
}

QList<CountrySettings::Named> CountrySettings::namedCountries()
{
    QList<Named> named;
    for (const QString &code : NumberRules::countries()) {
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        const QString name = territory == QLocale::AnyTerritory
                ? code
                : QLocale::territoryToString(territory) + QStringLiteral(" (") + code + u')';
        named.append({name, code});
    }
    std::sort(named.begin(), named.end(), [](const Named &a, const Named &b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return named;
}

CountrySettings CountrySettings::load(const QString &path, const QLocale &locale, QString *problem)
{
    problem->clear();
    CountrySettings settings;
    const QSettings file(path, QSettings::IniFormat);
    QStringList nonsense;

    const QVariant country = file.value(CountryKey);
    if (!country.isValid()) {
        settings.country = localeCountry(locale);
    } else if (country.typeId() != QMetaType::QString) {
        nonsense << tr("%1 is not a country code such as IT or US").arg(CountryKey);
    } else if (const QString code = country.toString().trimmed(); !code.isEmpty()) {
        if (NumberRules::isCountryCode(code))
            settings.country = code.toUpper();
        else
            nonsense << tr("%1 is not a country code such as IT or US").arg(CountryKey);
    }

    if (const QString code = file.value(ModemCountryKey).toString().trimmed(); !code.isEmpty()) {
        if (!T35::hexCodeFor(code).isEmpty())
            settings.modemCountry = code.toUpper();
        else
            nonsense << tr("%1 is not a country a modem can be set for").arg(ModemCountryKey);
    }

    if (const QVariant matching = file.value(MatchingKey); matching.isValid()) {
        const QString name = matching.toString().trimmed();
        if (name.compare(u"number", Qt::CaseInsensitive) == 0)
            settings.matching = Matching::Number;
        else if (name.compare(u"substring", Qt::CaseInsensitive) != 0)
            nonsense << tr("matching is not substring or number");
    }

    if (!nonsense.isEmpty())
        *problem = tr("The settings file %1 holds country values that make no sense (%2); "
                      "they are left out.")
                           .arg(QDir::toNativeSeparators(path), nonsense.join(QStringLiteral("; ")));
    return settings;
}

bool CountrySettings::saveCountries(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    // Written even when empty: an empty country is none, a missing one the locale's.
    file.setValue(CountryKey, country);
    return writeModemCountry(file, error);
}

bool CountrySettings::saveModemCountry(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    return writeModemCountry(file, error);
}

bool CountrySettings::writeModemCountry(QSettings &file, QString *error) const
{
    if (modemCountry.isEmpty())
        file.remove(ModemCountryKey);
    else
        file.setValue(ModemCountryKey, modemCountry);
    return SettingsFile::write(file, error);
}
