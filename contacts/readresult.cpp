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
    switch (reason) {
    case Reason::NoName:
        return QCoreApplication::translate("Contacts", "no name");
    case Reason::NoNumber:
        return QCoreApplication::translate("Contacts", "no phone number");
    case Reason::NotANumber:
        return QCoreApplication::translate("Contacts", "not a phone number");
    case Reason::TooLong:
        return QCoreApplication::translate("Contacts", "too long for the phone book");
    case Reason::Unfinished:
        return QCoreApplication::translate("Contacts", "cut off");
    case Reason::InBook:
        return QCoreApplication::translate("Contacts", "already in the phone book");
    case Reason::Repeated:
        return QCoreApplication::translate("Contacts", "given twice in the file");
    case Reason::Fax:
        return QCoreApplication::translate("Contacts", "a fax number");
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
