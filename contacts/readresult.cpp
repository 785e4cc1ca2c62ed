#include "readresult.h"

#include <QCoreApplication>

namespace Contacts {

QString describe(Origin origin)
{
    if (origin.card > 0)
        return QCoreApplication::translate("Contacts", "card %1 (line %2)")
                .arg(origin.card)
                .arg(origin.line);
    return QCoreApplication::translate("Contacts", "line %1").arg(origin.line);
}

QString describe(Reason reason)
{
    struct Text
    {
        Reason reason;
        const char *text;
    };
    static constexpr Text Texts[] = {
            {Reason::NoName, QT_TRANSLATE_NOOP("Contacts", "no name")},
            {Reason::NoNumber, QT_TRANSLATE_NOOP("Contacts", "no phone number")},
            {Reason::NotANumber, QT_TRANSLATE_NOOP("Contacts", "not a phone number")},
            {Reason::TooLong, QT_TRANSLATE_NOOP("Contacts", "too long for the phone book")},
            {Reason::Unfinished, QT_TRANSLATE_NOOP("Contacts", "cut off")},
            {Reason::InBook, QT_TRANSLATE_NOOP("Contacts", "already in the phone book")},
            {Reason::Repeated, QT_TRANSLATE_NOOP("Contacts", "given twice in the file")},
            {Reason::Fax, QT_TRANSLATE_NOOP("Contacts", "a fax number")},
    };
    for (const Text &row : Texts) {
        if (row.reason == reason)
            return QCoreApplication::translate("Contacts", row.text);
    }
    return {};
}

QString describe(const Skipped &skipped)
{
    QString text = describe(skipped.origin);
    if (!skipped.name.isEmpty())
        text += QLatin1StringView(" \"") + skipped.name + u'"';
    text += QLatin1StringView(": ") + describe(skipped.reason);
    if (!skipped.detail.isEmpty())
        text += QLatin1StringView(": ") + skipped.detail;
    return text;
}

} // namespace Contacts
