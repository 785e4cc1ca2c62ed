#include "dialstring.h"

#include <QRegularExpression>

namespace {

// "ext. 214", "ext 214", "extension 214", "x214" after a number: the digits of the
// extension, which a modem dials after a pause; empty when text is no such ending.
QString extensionDigits(QStringView text)
{
    static const QRegularExpression pattern(
            QStringLiteral("^(?:ext(?:ension)?\\.?|x)\\s*(\\d+)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        return {};
    QString digits;
    for (const QChar c : match.capturedView(1))
        digits += QChar(u'0' + c.digitValue());
    return digits;
}

DialString::Cleaned refused(DialString::Problem problem, QChar offending = {})
{
    return {{}, problem, offending};
}

} // namespace

namespace DialString {

bool isDialCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u',' || c == u'p'
            || c == u'w';
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u'-' || c == u'.' || c == u'(' || c == u')' || c == u'/'
            || c == u'[' || c == u']';
}

bool isSendable(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 32 && code <= 126) || (code >= 160 && code <= 255);
}

Cleaned clean(QStringView text)
{
    QString digits;
    bool digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (digit && c.isLetter()) {
            if (const QString extension = extensionDigits(text.sliced(i)); !extension.isEmpty()) {
                digits += u',' + extension;
                if (digits.size() > MaxLength)
                    return refused(Problem::TooLong);
                return {digits};
            }
        }
        if (c.isDigit()) {
            digits += QChar(u'0' + c.digitValue());
            digit = true;
        } else if (c == u'+') {
            if (!digits.isEmpty())
                return refused(Problem::PlusInside, c);
            digits += c;
        } else if (isDialCharacter(c.toLower())) {
            digits += c.toLower();
        } else if (!isSeparator(c)) {
            return refused(Problem::NotDialable, c);
        }
        // Checked as it grows, so a huge text is not read to its end.
        if (digits.size() > MaxLength)
            return refused(Problem::TooLong);
    }
    if (!digit)
        return refused(Problem::NoDigit);
    return {digits};
}

} // namespace DialString
