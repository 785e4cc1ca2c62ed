#pragma once

#include "commandset.h"
#include "dleframing.h"
#include "receivebuffer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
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
    // Each wait nests in the one before it on the stack; far more than anyone clicks while
    // a modem is silent, far fewer than it takes to run out of stack.
    static constexpr int MaxNestedWaits = 64;
    // Intake hands on the bytes received in slices of this many, and serves events once a
    // frame of this long has passed since it last did (about 60 times a second).
    static constexpr qsizetype IntakeSlice = 64;
    static constexpr std::chrono::milliseconds IntakeFrame {16};
    // More than any modem sends in a frame (about 11 bytes at 115,200 baud): bytes coming this
    // fast are a flood, and the window is painted once a frame, not each time Intake catches up.
    static constexpr qsizetype FloodBytes = 1024;
    // A reply this soon after its command is taken before the wait serves anything else: a
    // modem that answers at once is not kept waiting behind a repaint. Far below what a user
    // could notice the window being held for, and far above a fast modem's turn.
    static constexpr std::chrono::milliseconds PromptReply {1};

    explicit ModemLink(SerialPort &port, QObject *parent = nullptr);

    // The commands this modem understands, and which of its in-band codes are keys.
    // The hash set until told otherwise.
    void setCommandSet(const CommandSet &commands) { m_commands = &commands; }
    const CommandSet &commandSet() const { return *m_commands; }

    // Handlers for what the modem reports on its own: each remote key press (in-band codes
    // that the command set does not count as keys are left out), and the text of each
    // notification (the byte 16 of every code included, its code character not).
    void setKeyCodeHandler(std::function<void(QChar)> handler);
    void setBatchHandler(std::function<void(QByteArrayView)> handler);
    // The modem's in-band codes that are neither a key nor the end of voice data (silence,
    // busy, the handset lifted...), in and out of voice data alike.
    void setEventHandler(std::function<void(char)> handler);

    // Voice data. After the CONNECT that answers an Exchange marked startsVoiceData, every
    // byte received up to <DLE><ETX> is a sample or a DLE code: the samples, de-framed, go
    // to the voice data handler only (never to the buffer or the batch handler), keys to the
    // key code handler, other codes to the event handler. From the byte after the modem's
    // <DLE><ETX> on, or once the host has sent its own (the end of what it plays), the bytes
    // are lines again.
    void setVoiceDataHandler(std::function<void(QByteArrayView)> handler);
    bool inVoiceData() const { return m_inVoiceData; }
    // Sends samples to the modem, each byte 16 doubled; false when the port refused them.
    bool sendVoiceData(QByteArrayView samples);
    // Sends a DLE and code (Dle::EndOfData, Dle::Abort...), no CR; false when refused.
    // Dle::EndOfData ends voice data.
    bool sendVoiceCode(char code);

    // Start-up reset of the receive state.
    void reset();

    // The handler of every port notification: takes all waiting bytes.
    void Intake();
    // Intake's work on bytes already read; tests feed bytes here directly.
    void intakeBytes(QByteArrayView bytes);

    // Consumes lines from the front of the buffer until one equals expected, ignoring
    // case, waiting in the event loop for more. No time limit. False when the wait was
    // abandoned because the program is closing or the device failed.
    bool WaitReply(QByteArrayView expected)
    {
        return WaitReply(QByteArrayList {expected.toByteArray()});
    }
    // The same for a reply that may come in several words: any of them ends the wait. One of
    // failures ends it too, false, and is kept as lastFailure().
    bool WaitReply(const QByteArrayList &expected, const QByteArrayList &failures = {});
    // The failure reply that ended the wait of the last command sent, as the modem wrote it;
    // empty when none did.
    QByteArray lastFailure() const { return m_lastFailure; }
    // Writes command and one CR, then waits for expected (or a failure). With MaxNestedWaits
    // waits running, nothing is sent: commandRefused is emitted and false returned.
    bool SendCommand(QByteArrayView command, QByteArrayView expected)
    {
        return SendCommand({command.toByteArray(), {expected.toByteArray()}});
    }
    bool SendCommand(const Exchange &exchange);

    // Ends the wait that runs at depth (the waitDepth() it began at, plus one) as a failure,
    // once the waits nested in it have ended: for a caller that knows its modem should have
    // answered long ago. The waits around it go on.
    void giveUpWait(int depth);
    // Ends every wait, running or still to come: the program is closing.
    void abandonWaits();
    bool isAbandoned() const { return m_abandoned; }
    // Lets waits run again after abandonWaits(), for a new start on a port opened afresh.
    // Refused (false) while a wait of the earlier start is still unwinding.
    bool rearm();
    int waitDepth() const { return m_waitDepth; }

    const ReceiveBuffer &buffer() const { return m_rx; }

signals:
    // A command was not sent, as MaxNestedWaits waits are running; they go on.
    void commandRefused(const QByteArray &command);
    // A command went out, without its CR.
    void commandSent(const QByteArray &command);
    // A wait took a line from the buffer; awaited when it ended the wait. Lets a user see
    // what a modem that does not give the awaited reply answers instead.
    void lineTaken(const QByteArray &line, bool awaited);

private:
    // The bytes of notifications as lines, in-band codes and caller identification.
    void intakeLines(QByteArrayView bytes);
    // How many of bytes belong to lines: up to the end of an awaited CONNECT line, which
    // starts voice data, or all of them.
    qsizetype linesBeforeVoiceData(QByteArrayView bytes);
    // Takes voice data up to and including <DLE><ETX>; returns how many bytes it took.
    qsizetype intakeVoiceData(QByteArrayView bytes);
    void armVoiceData();
    bool writeRaw(const QByteArray &bytes);
    bool unwind();
    std::chrono::milliseconds frameLeft(std::chrono::steady_clock::time_point now) const;
    // Waits for the port alone, until PromptReply has passed since the last command, and
    // takes what came; false once that time is over.
    bool takePromptReply();
    static void wakeDispatcher();

    SerialPort &m_port;
    const CommandSet *m_commands = &CommandSet::hash();
    ReceiveBuffer m_rx;
    std::function<void(QChar)> m_keyCode;
    std::function<void(QByteArrayView)> m_batch;
    std::function<void(char)> m_event;
    std::function<void(QByteArrayView)> m_voiceData;
    DleDecoder m_decoder;
    bool m_connectAwaited = false; // a command that starts voice data awaits its CONNECT
    QByteArray m_lineSoFar; // while it does: the start of the line coming in
    bool m_inVoiceData = false;
    bool m_connectEndedOnCr = false; // the LF of its CR LF may come first in voice data
    QByteArray m_batchText;
    bool m_keyCodePending = false; // a byte 16 ended the last notification
    bool m_inIntake = false;
    bool m_intakeSuspended = false; // Intake serves events between the slices of a flood
    std::chrono::steady_clock::time_point m_frameEnd; // Intake's current frame
    qsizetype m_frameBytes = 0; // taken in it
    bool m_flooding = false; // the frame before it took FloodBytes or more
    bool m_abandoned = false;
    int m_givenUpDepth = 0; // the depth of a wait to end at its next look, 0 for none
    QByteArray m_lastFailure;
    int m_waitDepth = 0;
    std::chrono::steady_clock::time_point m_promptUntil; // the last command's PromptReply
};
