/*
 * Turns the user's dial, answer and hang-up into command exchanges on the shared ModemLink, each
 * taken from the link's current command set and sent only after the previous one has got its
 * reply.
 */
#include "callcontrol.h"

#include "modemlink.h"

#include <common/dialstring.h>

CallControl::CallControl(ModemLink &link)
    : m_link(link)
{ }

QByteArray CallControl::dialCommand(const QString &number, const CommandSet &commands)
{
    QByteArray command = commands.dialPrefix;
    for (const QChar c : number) {
        // A character that isn't sendable is dropped, not replaced, so the dialled digits close up
        // around it.
        if (DialString::isSendable(c))
            command.append(char(c.unicode()));
    }
    command.append(commands.dialSuffix);
    return command;
}

bool CallControl::DialNumber(const QString &number)
{
    const CommandSet &commands = m_link.commandSet();
    return m_link.SendCommand(
            {dialCommand(number, commands), commands.dialReplies, false, Exchange::callFailures()});
}

bool CallControl::AnswerCall()
{
    // Stops at the first exchange that fails, leaving the later ones unsent.
    for (const Exchange &exchange : m_link.commandSet().answer) {
        if (!m_link.SendCommand(exchange))
            return false;
    }
    return true;
}

bool CallControl::HangUp() { return m_link.SendCommand(m_link.commandSet().hangUp); }

QByteArray CallControl::failure() const { return m_link.lastFailure(); }
