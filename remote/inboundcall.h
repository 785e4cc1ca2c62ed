#pragma once

#include <QDateTime>
#include <QString>

// One inbound call as caller identification lists it. The window shows entry; the rest is
// what the entry's text cannot carry whole: the date, the number behind a shown name, and
// which name was matched at the moment of the call.
struct InboundCall
{
    QDateTime when; // local time at which the number line was complete
    QString number; // the digits received, or the modem's own word ("P", "O") when there are none
    QString name; // the phone book name matched at that moment; empty when none matched
    QString entry; // "(hh:mm:ss) " + name or number: the text listed in InCalls

    // The name when one matched, otherwise the number: what entry shows after its time.
    QString caller() const { return name.isEmpty() ? number : name; }
};
