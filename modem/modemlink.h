#pragma once

#include "receivebuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>

class SerialPort;

// The exchange with the modem: every received byte goes through Intake into the receive
// buffer, in-band key codes and each notification's text go to their handlers, and
// SendCommand/WaitReply trade a command for a reply line.
//
// A wait runs the event loop in place until its reply has arrived, so the window stays
// usable and a command started meanwhile waits nested inside it on the same buffer.
class ModemLink : public QObject
{
    Q_OBJECT
public:
    static constexpr char KeyCodeMark = 16; // DLE: the next byte is a remote key

    explicit ModemLink(SerialPort &port, QObject *parent = nullptr);

    // Handlers for what the modem reports on its own: each remote key press, and the
    // text of each notification (the byte 16 of a key code included, its key not).
    void setKeyCodeHandler(std::function<void(QChar)> handler);
    void setBatchHandler(std::function<void(QByteArrayView)> handler);

    // Start-up reset of the receive state.
    void reset();

    // The handler of every port notification: takes all waiting bytes.
    void Intake();
    // Intake's work on bytes already read; tests feed bytes here directly.
    void intakeBytes(QByteArrayView bytes);

    // Consumes lines from the front of the buffer until one equals expected, ignoring
    // case, waiting in the event loop for more. No time limit. False when the wait was
    // abandoned because the program is closing or the device failed.
    bool WaitReply(QByteArrayView expected);
    // Writes command and one CR, then waits for expected.
    bool SendCommand(QByteArrayView command, QByteArrayView expected);

    // Ends every wait, running or still to come: the program is closing.
    void abandonWaits();
    bool isAbandoned() const { return m_abandoned; }
    int waitDepth() const { return m_waitDepth; }

    const ReceiveBuffer &buffer() const { return m_rx; }

private:
    SerialPort &m_port;
    ReceiveBuffer m_rx;
    std::function<void(QChar)> m_keyCode;
    std::function<void(QByteArrayView)> m_batch;
    QByteArray m_batchText;
    bool m_keyCodePending = false; // a byte 16 ended the last notification
    bool m_inIntake = false;
    bool m_intakeAgain = false;
    bool m_abandoned = false;
    int m_waitDepth = 0;
};
