#pragma once

#include "commandset.h"

#include <QByteArray>
#include <QString>

class ModemLink;

// What the user does with the line: dial, answer as a voice call, hang up. Each runs its
// command rows to the end inside the click that started it; false when a wait was
// abandoned because the program is closing, a command was refused because too many
// waits are running, or the modem said a dial or an answer failed.
class CallControl
{
public:
    explicit CallControl(ModemLink &link);

    bool DialNumber(const QString &number);
    bool AnswerCall();
    bool HangUp();
    // The modem's reply that failed the last command sent ("NO CARRIER", "BUSY"...); empty
    // when it did not end that way.
    QByteArray failure() const;

    // "ATDT", the number as typed, and "H": once it has dialled, the modem goes back on
    // hook and the call goes on through the telephone set on the same line. Only what a
    // modem may receive goes out (DialString::isSendable): a CR or LF in the field would end
    // the command there and run the rest as a second command, and a character beyond
    // Latin-1 has no byte, so it is left out rather than dialled as something the user did
    // not type. Spaces and dashes go as typed: modems skip them in a dial string.
    static QByteArray dialCommand(const QString &number,
                                  const CommandSet &commands = CommandSet::hash());

private:
    ModemLink &m_link;
};
