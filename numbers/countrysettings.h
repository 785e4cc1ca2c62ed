#pragma once

#include <QList>
#include <QLocale>
#include <QString>

class QSettings;

// The country settings in the settings file: "country" and "modemCountry" in [General], ISO
// 3166 alpha-2 codes, and "matching" in [CallerId].
struct CountrySettings
{
    // How a caller's number finds its phone book entry: "substring", the stored number within
    // the caller's or the caller's within it, exactly as written; or "number", numbers that
    // are one number in the country.
    enum class Matching { Substring, Number };

    QString country; // whose rules numbers follow; empty: none, numbers are taken as written
    QString modemCountry; // told to the modem at start-up; empty: the modem is told nothing
    Matching matching = Matching::Substring;

    // The settings of the file at path. A missing "country" is the locale's territory; an
    // empty one is none. A value that makes no sense is left out (no country, no modem
    // country, substring matching) and described in problem.
    static CountrySettings load(const QString &path, const QLocale &locale, QString *problem);
    // Writes country and modemCountry to the file at path (an empty one as none); false, with
    // error, when the file could not be written.
    bool saveCountries(const QString &path, QString *error) const;
    // Writes modemCountry alone to the file at path, leaving the other settings as they are.
    bool saveModemCountry(const QString &path, QString *error) const;
    // The territory of locale as an ISO code; none for the C locale or one without a
    // territory the number rules know.
    static QString localeCountry(const QLocale &locale);

    // Every country the number rules know, as a person picks one: "Italy (IT)", in the
    // order of the names.
    struct Named
    {
        QString name;
        QString code;
    };
    static QList<Named> namedCountries();

private:
    bool writeModemCountry(QSettings &file, QString *error) const;
};
