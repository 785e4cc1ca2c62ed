#include "numberrules.h"

#include "phonenumbers.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("NumberRules", text); }

QString parseProblem(PhoneNumbers::ParseError error)
{
    switch (error) {
    case PhoneNumbers::ParseError::InvalidCountryCode:
        return tr("no country has the calling code it begins with");
    case PhoneNumbers::ParseError::TooShort:
        return tr("it is too short to be a telephone number");
    case PhoneNumbers::ParseError::TooLong:
        return tr("it is too long to be a telephone number");
    case PhoneNumbers::ParseError::NotANumber:
    case PhoneNumbers::ParseError::None:
        break;
    }
    return tr("it is not a telephone number");
}

bool isTwoLetters(QStringView code)
{
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](QChar c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
           });
}

QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
    }
    return digits;
}

// The digits of text, after a "+" when it begins with one: what showing a number must keep.
QString digitsAndPlus(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    return (trimmed.startsWith(u'+') ? QStringLiteral("+") : QString()) + digitsOf(trimmed);
}

// What may stand before the "+" and be dialled first: an outside-line digit, a service code,
// the modem's pauses and waits, and what people write between them.
bool isPrefixCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u',' || c == u'p'
            || c == u'P' || c == u'w' || c == u'W' || c.isSpace() || c == u'-';
}

} // namespace

NumberRules::NumberRules(const QString &country)
{
    // Asked of the rules when a number first needs them, not while the program starts.
    if (isTwoLetters(country))
        m_claimed = country.toUpper();
}

QString NumberRules::country() const
{
    if (m_claimed.isEmpty())
        return {};
    if (!m_known)
        m_known = isKnownCountry(m_claimed);
    return *m_known ? m_claimed : QString();
}

bool NumberRules::isKnownCountry(QStringView code)
{
    if (!isTwoLetters(code))
        return false;
    const PhoneNumbers *numbers = PhoneNumbers::instance();
    // Regions without a calling code of their own ("001", "ZZ") are no country.
    return numbers && numbers->countryCodeForRegion(code.toString().toUpper()) != 0;
}

bool NumberRules::isCountryCode(QStringView code)
{
    return isTwoLetters(code) && QLocale::codeToTerritory(code) != QLocale::AnyTerritory;
}

QStringList NumberRules::countries()
{
    const PhoneNumbers *numbers = PhoneNumbers::instance();
    return numbers ? numbers->supportedRegions() : QStringList();
}

NumberRules::Dialable NumberRules::dialable(const QString &typed) const
{
    const qsizetype plus = typed.indexOf(u'+');
    if (plus < 0)
        return {typed, {}};
    const QString region = country();
    if (region.isEmpty())
        return {typed, {}};

    const QStringView prefix = QStringView(typed).first(plus);
    const QStringView international = QStringView(typed).sliced(plus);
    for (const QChar c : prefix) {
        if (!isPrefixCharacter(c))
            return {{}, tr("only an outside line or a service code may come before the \"+\"")};
    }
    // libphonenumber would drop a trailing "#" or "*" without a word, and the modem would
    // dial something else than what was typed.
    if (international.contains(u'*') || international.contains(u'#') || international.sliced(1).contains(u'+'))
        return {{}, tr("\"*\", \"#\" or a second \"+\" follows the \"+\"")};

    const PhoneNumbers::Dialled dialled =
            PhoneNumbers::instance()->dialledFrom(international.toString(), region);
    if (dialled.error != PhoneNumbers::ParseError::None)
        return {{}, parseProblem(dialled.error)};

    QString digits;
    for (const QChar c : dialled.formatted) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (c == u'~') // an international prefix that waits for a second dial tone
            digits += u'w';
        else if (c == u'+')
            return {{}, tr("no international call prefix is known for dialling from %1")
                                .arg(region)};
    }
    // An extension is dialled once the call is answered, after a pause.
    if (!dialled.extension.isEmpty())
        digits += u',' + dialled.extension;
    return {prefix.toString() + digits, {}};
}

QString NumberRules::matchKey(QStringView written) const
{
    const QString digits = digitsOf(written);
    if (digits.isEmpty())
        return {};
    const PhoneNumbers *numbers = PhoneNumbers::instance();
    if (!numbers)
        return u'=' + digits;
    const QString region = country();
    // With no country only a number in international form says which country it is in. The
    // extension is part of which telephone answers.
    const std::optional<QString> e164 =
            numbers->e164(written.toString(), region.isEmpty() ? QStringLiteral("ZZ") : region);
    return e164 ? *e164 : u'=' + digits;
}

QString NumberRules::shown(const QString &received) const
{
    if (m_claimed.isEmpty() || digitsOf(received).isEmpty())
        return received;
    const QString region = country();
    if (region.isEmpty())
        return received;
    const std::optional<QString> formatted =
            PhoneNumbers::instance()->inOriginalFormat(received, region);
    if (!formatted)
        return received;
    const QString &shown = *formatted;
    // The formatter may add a trunk prefix or drop a digit it finds superfluous; the user must
    // see what the network sent.
    return digitsAndPlus(shown) == digitsAndPlus(received) ? shown : received;
}
