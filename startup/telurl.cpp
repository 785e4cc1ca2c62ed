#include "telurl.h"

#include <QCoreApplication>
#include <QLatin1StringView>

#include <algorithm>

namespace {

constexpr QLatin1StringView Scheme("tel:");
// Far beyond any link to a telephone number; longer text is not read at all.
constexpr qsizetype MaxTextLength = 512;
// E.164 allows 15 digits; the rest leaves room for pauses and an extension keyed in after.
constexpr qsizetype MaxNumberLength = 64;
constexpr qsizetype PrintableLength = 60;

QString tr(const char *text) { return QCoreApplication::translate("TelUrl", text); }

bool isVisualSeparator(QChar c) { return c == u'-' || c == u'.' || c == u'(' || c == u')'; }

// What a modem's dial string may hold: the telephone's keys, ',' and 'p' for a pause and
// 'w' to wait for the dial tone.
bool isDialCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u',' || c == u'p'
            || c == u'w';
}

TelUrl::Number refused(const QString &why) { return {{}, why}; }

} // namespace

namespace TelUrl {

bool isLink(QStringView argument) { return argument.startsWith(Scheme, Qt::CaseInsensitive); }

Number parse(QStringView text)
{
    if (text.size() > MaxTextLength)
        return refused(tr("it is too long to be a telephone number"));
    if (isLink(text))
        text = text.sliced(Scheme.size());

    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
    // Parameters such as ";ext=" and ";phone-context=" tell nothing the modem can dial.
    const qsizetype parameters = decoded.indexOf(u';');
    const QStringView subscriber =
            parameters < 0 ? QStringView(decoded) : QStringView(decoded).first(parameters);

    QString number;
    for (const QChar c : subscriber) {
        if (isVisualSeparator(c))
            continue;
        if (isDialCharacter(c) || (c == u'+' && number.isEmpty())) {
            number += c;
            continue;
        }
        if (c == u'+')
            return refused(tr("'+' may only begin the number"));
        return refused(tr("'%1' is not part of a telephone number").arg(printable(QString(c))));
    }
    if (!std::any_of(number.cbegin(), number.cend(), [](QChar c) { return c.isDigit(); }))
        return refused(tr("it holds no digit to dial"));
    if (number.size() > MaxNumberLength)
        return refused(tr("it is too long to be a telephone number"));
    return {number, {}};
}

QString printable(QStringView text)
{
    QString shown;
    for (const QChar c : text.left(PrintableLength)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (text.size() > PrintableLength)
        shown += QStringLiteral("...");
    return shown;
}

} // namespace TelUrl
