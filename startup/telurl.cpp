#include "telurl.h"

#include <common/dialstring.h>

#include <QCoreApplication>
#include <QLatin1StringView>

namespace {

constexpr QLatin1StringView Scheme("tel:");
// Far beyond any link to a telephone number; longer text is not read at all.
constexpr qsizetype MaxTextLength = 512;
constexpr qsizetype PrintableLength = 60;

QString tr(const char *text) { return QCoreApplication::translate("TelUrl", text); }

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

    using DialString::Problem;
    const DialString::Cleaned cleaned = DialString::clean(subscriber);
    switch (cleaned.problem) {
    case Problem::None:
        return {cleaned.digits, {}};
    case Problem::PlusInside:
        return refused(tr("'+' may only begin the number"));
    case Problem::NotDialable:
        return refused(tr("'%1' is not part of a telephone number")
                               .arg(printable(QString(cleaned.offending))));
    case Problem::NoDigit:
        return refused(tr("it holds no digit to dial"));
    case Problem::TooLong:
        break;
    }
    return refused(tr("it is too long to be a telephone number"));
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
