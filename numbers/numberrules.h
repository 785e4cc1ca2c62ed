#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The rules of the user's country for what a number is: how a modem on that country's line
// dials a number written in international form, and when two written numbers are one.
// With no country, numbers are taken as they are written.
class NumberRules
{
public:
    // country: an ISO 3166 alpha-2 code ("IT", "US") in any case; empty, or a code the number
    // rules do not know, is no country.
    explicit NumberRules(const QString &country = {});

    // The code in use, upper case; empty for none.
    QString country() const;
    // Whether the number rules know the country code (loads them).
    static bool isKnownCountry(QStringView code);
    // Whether code names a country at all, without loading the rules: what the settings
    // check while the program starts.
    static bool isCountryCode(QStringView code);
    // Every country the rules know, by ISO code, in code order.
    static QStringList countries();

    struct Dialable
    {
        QString number; // what goes between the dial command's prefix and suffix
        QString problem; // why it cannot be dialled; empty when it can
        bool ok() const { return problem.isEmpty(); }
    };
    // What a modem on the country's line dials for a typed number. Only a number holding a
    // "+" changes, and only when a country is known: the international number becomes the
    // digits dialled from the country (its national form at home, the international call
    // prefix first abroad). Digits, pauses, "*" and "#" typed before the "+" (an outside
    // line, a service code) are kept in front as typed. A "+" number that cannot be read as
    // a telephone number is refused, so no "+" ever reaches the modem.
    Dialable dialable(const QString &typed) const;

    // The key of what a number is: written numbers that are one number in the country
    // ("0405550199", "+39 040 555 0199", "00390405550199" in Italy) share it. A number that
    // cannot be read as a telephone number keys on its digits alone; empty for one with none.
    QString matchKey(QStringView number) const;

    // A received number as the country writes it: the caller's digits, in their order, with
    // the country's separators ("0405550199" is "040 555 0199" in Italy). As received with no
    // country, for the modem's words ("P", "O"), and for a number the country's rules cannot
    // write without changing a digit.
    QString shown(const QString &received) const;

private:
    QString m_claimed; // as given, upper case; whether the rules know it is asked when needed
    mutable std::optional<bool> m_known;
};
