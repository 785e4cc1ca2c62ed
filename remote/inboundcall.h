#pragma once

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <functional>

// One inbound call as caller identification lists it. The window shows entry; the rest is
// what the entry's text cannot carry whole: the date, the number behind a shown name, and
// which name was matched at the moment of the call.
struct InboundCall
{
    QDateTime when; // local time at which the number line was complete
    QString number; // the digits received, or the modem's own word ("P", "O") when there are none
    QString name; // the phone book name matched at that moment; empty when none matched
    QString entry; // "(hh:mm:ss) " + name or number: the text listed in InCalls
    int slot = -1; // the phone book slot that matched at that moment; -1 when none matched
    QString bookNumber; // the number that slot held then
    // The other lines of the call's caller identification block, each as the modem sent it
    // with the spaces around it trimmed; empty when the block had none.
    QString networkName; // NAME: the name the telephone network has for the caller
    QString networkDate; // DATE
    QString networkTime; // TIME
    QString message; // MESG

    // The name when one matched, otherwise the number: what entry shows after its time.
    QString caller() const { return name.isEmpty() ? number : name; }
    // Whether there is a number to dial: the modem's word for a withheld or unavailable
    // number holds no digit, and "P" dialled is the pulse modifier, not a number.
    bool hasNumber() const { return isNumber(number); }
    // The same for a number as caller identification stores it, in a call or in calls.csv.
    static bool isNumber(QStringView number)
    {
        return std::any_of(number.cbegin(), number.cend(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    }

    // How a received number is shown to the user (the country's separators); where none is
    // given, the number is shown as received.
    using NumberShown = std::function<QString(const QString &received)>;
};
