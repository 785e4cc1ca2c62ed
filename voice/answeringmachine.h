#pragma once

#include "messagefile.h"

#include <modem/commandset.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class ModemLink;
class QEventLoop;

// Takes a message on a V.253 modem: plays the greeting, beeps, records the caller into a WAV
// file and hangs up, each command awaited through the modem link. It answers the call itself
// (no ATA), so it is started in place of answering.
//
// take() and every control (stop, pickUp, hangUp) may be called from any handler, a menu's or
// a notification's included: take() starts the exchange from the event loop, and the controls
// only set what the running exchange does next (at most sending the two bytes of <DLE>!).
// askMethods() runs a modem exchange in place: call it only where a command may be sent, as
// in the start-up sequence.
class AnsweringMachine : public QObject
{
    Q_OBJECT
public:
    // The samples of the greeting go out ahead of their play time by at most this much, so the
    // modem never runs dry and never has to hold much.
    static constexpr int GreetingLeadMs = 250;
    static constexpr int PaceMs = 20;
    // How long a caller who was picked up has to lift the handset before the modem lets go.
    static constexpr int LiftHandsetMs = 15000;
    // A modem confirms <DLE>! within a fraction of a second: one silent this long has stopped
    // answering, and the machine lets the recording go without the confirmation.
    static constexpr int EndRecordingGraceMs = 5000;

    struct Outcome
    {
        QString messageFile; // the kept message's file name, without its folder; empty: none
        QString problem; // why something went wrong; empty when nothing did
        bool pickedUp = false; // the user took the call over at the handset
    };

    // Sets the link's voice data and event handlers.
    explicit AnsweringMachine(ModemLink &link, QObject *parent = nullptr);

    // The modem's command set offers the answering machine.
    static bool isAvailable(const CommandSet &commands) { return commands.voice.has_value(); }
    // Why it does not, for standard error and the dialog; empty when it does.
    static QString unavailableReason(const CommandSet &commands);

    // Asks the modem for its compression methods (AT+VSM=?) and keeps the 8-bit unsigned one
    // at 8000 Hz; false when the modem lists none or did not answer.
    bool askMethods();
    void setMethodCode(std::optional<int> code) { m_method = code; }
    std::optional<int> methodCode() const { return m_method; }

    // The greeting as the modem plays it (8000 Hz, 8-bit unsigned, as Greeting::load gives
    // it); empty: no greeting is played, the beep alone tells the caller to speak.
    void setGreeting(const QByteArray &samples) { m_greeting = samples; }
    void setMaxSeconds(int seconds) { m_maxSeconds = seconds; }

    bool isBusy() const { return m_busy; }
    bool isRecording() const { return m_recording; }

    // Takes a ringing call as a message kept in folder, named for number ("" when none came).
    // Ignored while a call is being taken. Without recordMessage the greeting is played and the
    // line hung up: the caller is told, and nothing is kept.
    void take(const QString &number, const QString &folder, bool recordMessage = true);
    // Ends the greeting or the recording; the message so far is kept and the line hung up.
    void stop();
    void hangUp() { stop(); }
    // Ends the recording and keeps the line until the handset is lifted (or LiftHandsetMs).
    void pickUp();

signals:
    // The recording started into path (the name it has once complete).
    void recordingStarted(const QString &path);
    // The caller's samples as they arrive, for listening in.
    void samplesReceived(const QByteArray &samples);
    // The recording ended for the user to take the call: the handset should be lifted.
    void liftHandset();
    void finished(const AnsweringMachine::Outcome &outcome);

private:
    void run(const QString &number, const QString &folder);
    bool send(const Exchange &exchange);
    bool playGreeting(const VoiceCommands &voice);
    bool record(const VoiceCommands &voice, const QString &number, const QString &folder);
    void waitForHandset();
    void paceGreeting();
    void takeSamples(QByteArrayView samples);
    void takeEvent(char code);
    void endRecording();
    void finish();
    // The user stopped or picked up: no more greeting, beep or recording.
    bool cutShort() const { return m_stopWanted || m_pickUpWanted; }

    ModemLink &m_link;
    std::optional<int> m_method;
    QByteArray m_greeting;
    int m_maxSeconds = 120;

    bool m_busy = false;
    bool m_stopWanted = false;
    bool m_pickUpWanted = false;
    bool m_recordWanted = true;
    bool m_recording = false; // samples go to the file
    bool m_receiving = false; // AT+VRX sent: its data may flow
    bool m_abortSent = false;
    bool m_transmitting = false; // the greeting's data is open
    bool m_handsetLifted = false;
    QEventLoop *m_handsetWait = nullptr; // while the handset is awaited
    qsizetype m_greetingSent = 0;
    QTimer m_pace;
    QTimer m_maxTime;
    QTimer m_endGrace; // from <DLE>! to the modem's confirmation
    int m_recordingWait = 0; // the link's depth of the wait for that confirmation
    QElapsedTimer m_playClock;
    MessageFile m_file;
    Outcome m_outcome;
};

Q_DECLARE_METATYPE(AnsweringMachine::Outcome)
