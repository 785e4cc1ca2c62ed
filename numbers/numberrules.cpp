#include "numberrules.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QCoreApplication>

#include <set>
#include <string>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

QString tr(const char *text) { return QCoreApplication::translate("NumberRules", text); }

const PhoneNumberUtil &util() { return *PhoneNumberUtil::GetInstance(); }

QString parseProblem(PhoneNumberUtil::ErrorType error)
{
    switch (error) {
    case PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR:
        return tr("no country has the calling code it begins with");
    case PhoneNumberUtil::TOO_SHORT_AFTER_IDD:
    case PhoneNumberUtil::TOO_SHORT_NSN:
        return tr("it is too short to be a telephone number");
    case PhoneNumberUtil::TOO_LONG_NSN:
        return tr("it is too long to be a telephone number");
    case PhoneNumberUtil::NOT_A_NUMBER:
    case PhoneNumberUtil::NO_PARSING_ERROR:
        break;
    }
    return tr("it is not a telephone number");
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
    if (isKnownCountry(country))
        m_country = country.toUpper();
}

bool NumberRules::isKnownCountry(QStringView code)
{
    if (code.size() != 2)
        return false;
    // Regions without a calling code of their own ("001", "ZZ") are no country.
    return util().GetCountryCodeForRegion(code.toString().toUpper().toStdString()) != 0;
}

QStringList NumberRules::countries()
{
    std::set<std::string> regions;
    util().GetSupportedRegions(&regions);
    QStringList codes;
    for (const std::string &region : regions)
        codes << QString::fromStdString(region);
    return codes;
}

NumberRules::Dialable NumberRules::dialable(const QString &typed) const
{
    const qsizetype plus = typed.indexOf(u'+');
    if (m_country.isEmpty() || plus < 0)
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

    PhoneNumber number;
    const auto error = util().Parse(international.toString().toStdString(),
                                    m_country.toStdString(), &number);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR)
        return {{}, parseProblem(error)};

    const std::string extension = number.has_extension() ? number.extension() : std::string();
    number.clear_extension();
    std::string formatted;
    util().FormatOutOfCountryCallingNumber(number, m_country.toStdString(), &formatted);
    QString digits;
    for (const char c : formatted) {
        if (c >= '0' && c <= '9')
            digits += QLatin1Char(c);
        else if (c == '~') // an international prefix that waits for a second dial tone
            digits += u'w';
        else if (c == '+')
            return {{}, tr("no international call prefix is known for dialling from %1")
                                .arg(m_country)};
    }
    // An extension is dialled once the call is answered, after a pause.
    if (!extension.empty())
        digits += u',' + QString::fromStdString(extension);
    return {prefix.toString() + digits, {}};
}

QString NumberRules::matchKey(QStringView written) const
{
    const QString digits = digitsOf(written);
    if (digits.isEmpty())
        return {};
    PhoneNumber number;
    // With no country only a number in international form says which country it is in.
    const auto error = util().Parse(written.toString().toStdString(),
                                    m_country.isEmpty() ? std::string("ZZ") : m_country.toStdString(),
                                    &number);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR)
        return u'=' + digits;
    std::string e164;
    util().Format(number, PhoneNumberUtil::E164, &e164);
    // The extension is part of which telephone answers.
    if (number.has_extension())
        e164 += ";ext=" + number.extension();
    return QString::fromStdString(e164);
}

QString NumberRules::shown(const QString &received) const
{
    if (m_country.isEmpty() || digitsOf(received).isEmpty())
        return received;
    PhoneNumber number;
    if (util().ParseAndKeepRawInput(received.toStdString(), m_country.toStdString(), &number)
        != PhoneNumberUtil::NO_PARSING_ERROR)
        return received;
    std::string formatted;
    util().FormatInOriginalFormat(number, m_country.toStdString(), &formatted);
    const QString shown = QString::fromStdString(formatted);
    // The formatter may add a trunk prefix or drop a digit it finds superfluous; the user must
    // see what the network sent.
    return digitsAndPlus(shown) == digitsAndPlus(received) ? shown : received;
}
