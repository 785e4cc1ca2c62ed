#pragma once

#include "callscreen.h"

#include <voice/answeringmachine.h>
#include <voice/answeringsettings.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class LiveSpeaker;
class ModemLink;
class QWidget;

// Binds the answering machine to the calls: it takes the call that rang the settings' number
// of times unanswered, or at once when screening says so, and gives the call its outcome.
// Listening in, picking up and hanging up only tell the machine, so any handler may call them.
class AnsweringDesk : public QObject
{
    Q_OBJECT
public:
    AnsweringDesk(QWidget *window, ModemLink &link, CallScreen &screen);

    // Reads the settings and the greeting, and asks the modem for its voice formats when
    // the machine is on; runs modem exchanges, so only where the start-up sequence may.
    // bookPath: the messages folder lies beside it.
    void startUp(const CommandSet &commands, const QString &bookPath);
    // Reads the settings and the greeting again: the next call takes them.
    void reload();

    const AnsweringSettings &settings() const { return m_settings; }
    // The machine can take calls: on, a voice modem, and a voice format known.
    bool isReady() const;
    // The machine has the line: the window sends nothing to the modem.
    bool isBusy() const { return m_machine.isBusy(); }
    bool isListening() const { return m_speaker != nullptr; }
    QString messagesFolder() const { return m_folder; }
    // The call the machine has, or had last.
    const InboundCall &call() const { return m_call; }
    AnsweringMachine &machine() { return m_machine; }

    // Plays the caller on the speakers while the message records, or stops.
    void setListening(bool on);
    void pickUp() { m_machine.pickUp(); }
    void hangUp() { m_machine.hangUp(); }

signals:
    void recordingStarted();
    // The user picked up: the handset should be lifted until finished().
    void liftHandset();
    // A message was kept under fileName, in the messages folder.
    void messageKept(const QString &fileName);
    void finished();

private:
    void loadGreeting();
    void rang();
    void take(bool recordMessage);
    void machineFinished(const AnsweringMachine::Outcome &outcome);
    void report(const QString &title, const QString &problem);

    QWidget *m_window;
    CallScreen &m_screen;
    AnsweringMachine m_machine;
    AnsweringSettings m_settings;
    bool m_voiceModem = false;
    QString m_folder;
    std::optional<int> m_callId; // the call the machine has
    InboundCall m_call;
    bool m_announcing = false;
    LiveSpeaker *m_speaker = nullptr;
    QSet<QString> m_reported; // each problem of the settings or greeting told once
};
