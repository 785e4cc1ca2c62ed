/*
 * Writes one timestamped line for each chunk a serial port sends or receives, once
 * openStandardError or openFile has opened a destination and attach has connected the port's
 * signals. record formats each chunk through readable and flushes it at once. If a write or flush
 * fails, the output closes, failed is emitted and nothing more is written.
 */
#include "modemtrace.h"

#include "serialport.h"

#include <QTime>

#include <cstdio>

ModemTrace::ModemTrace(QObject *parent)
    : QObject(parent)
{ }

bool ModemTrace::openStandardError()
{
    // DontCloseHandle keeps the process's stderr open when m_out is later closed.
    return m_out.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::DontCloseHandle);
}

bool ModemTrace::openFile(const QString &path)
{
    m_out.setFileName(path);
    return m_out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void ModemTrace::attach(const SerialPort &port)
{
    connect(&port, &SerialPort::bytesSent, this,
            [this](const QByteArray &bytes) { record(Direction::Sent, bytes); });
    connect(&port, &SerialPort::bytesReceived, this,
            [this](const QByteArray &bytes) { record(Direction::Received, bytes); });
}

void ModemTrace::record(Direction direction, QByteArrayView bytes)
{
    if (!m_out.isOpen())
        return;
    QByteArray line = QTime::currentTime().toString(u"hh:mm:ss.zzz").toLatin1();
    line += direction == Direction::Sent ? " -> " : " <- ";
    line += readable(bytes);
    line += '\n';
    // A trace is read when something hangs or crashes: each line must be out at once.
    if (m_out.write(line) != line.size() || !m_out.flush()) {
        const QString reason = m_out.errorString();
        // Once closed, later records stop at the isOpen check, so one failure emits failed only
        // once.
        m_out.close();
        emit failed(reason);
    }
}

QByteArray ModemTrace::readable(QByteArrayView bytes)
{
    QByteArray text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 13:
            text += "<CR>";
            break;
        case 10:
            text += "<LF>";
            break;
        case 16:
            text += "<DLE>";
            break;
        default:
            // '<' is escaped too, so a literal '<' never reads like a named mark: byte 7 becomes
            // <07>, and '<' becomes <3C>.
            if (byte >= 0x20 && byte < 0x7f && byte != '<') {
                text += c;
            } else {
                text += '<';
                text += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
                text += '>';
            }
        }
    }
    return text;
}
