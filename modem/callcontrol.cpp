#include "callcontrol.h"

#include "modemlink.h"

CallControl::CallControl(ModemLink &link)
    : m_link(link)
{ }

QByteArray CallControl::dialCommand(const QString &number)
{
    QByteArray command = "ATDT";
    for (const char byte : number.toLatin1()) {
        if (static_cast<unsigned char>(byte) >= 32)
            command.append(byte);
    }
    command.append('H');
    return command;
}

bool CallControl::DialNumber(const QString &number)
{
    return m_link.SendCommand(dialCommand(number), "OK");
}

bool CallControl::AnswerCall()
{
    return m_link.SendCommand("AT#CLS=8", "OK") && m_link.SendCommand("ATA", "VCON")
            && m_link.SendCommand("AT#VLS=5", "VCON");
}

bool CallControl::HangUp() { return m_link.SendCommand("ATH", "OK"); }
