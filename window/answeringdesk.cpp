/*
 * Connects the CallScreen's rings and screening requests to the AnsweringMachine, and reports the
 * machine's results back to the screen. startUp() and reload() set the settings and the greeting
 * and decide whether the machine is ready. Both ringing and screening go through take(), which
 * claims the call from the screen. machineFinished() turns the machine's Outcome into a
 * CallOutcome and clears the claimed call. report() shows each distinct problem text once.
 */
#include "answeringdesk.h"

#include "messages.h"

#include <common/console.h>
#include <common/settingsfile.h>
#include <voice/audio/livespeaker.h>
#include <voice/greeting.h>

#include <QDir>
#include <QFileInfo>


AnsweringDesk::AnsweringDesk(QWidget *window, ModemLink &link, CallScreen &screen)
    : QObject(window)
    , m_window(window)
    , m_screen(screen)
    , m_machine(link)
{
    // Registers Outcome with Qt's meta-type system, which a queued connection needs in order to
    // carry it as an argument.
    qRegisterMetaType<AnsweringMachine::Outcome>();
    connect(&m_screen, &CallScreen::rang, this, &AnsweringDesk::rang);
    connect(&m_screen, &CallScreen::machineWanted, this, [this](ScreeningRule::Action action) {
        // Only the Message action records; any other action greets the caller and hangs up, which
        // machineFinished() counts as rejected.
        take(action == ScreeningRule::Action::Message);
    });
    connect(&m_machine, &AnsweringMachine::recordingStarted, this,
            &AnsweringDesk::recordingStarted);
    connect(&m_machine, &AnsweringMachine::liftHandset, this, &AnsweringDesk::liftHandset);
    connect(&m_machine, &AnsweringMachine::samplesReceived, this, [this](const QByteArray &samples) {
        if (m_speaker)
            m_speaker->feed(samples);
    });
    connect(&m_machine, &AnsweringMachine::finished, this, &AnsweringDesk::machineFinished);
}

void AnsweringDesk::startUp(const CommandSet &commands, const QString &bookPath)
{
    m_voiceModem = AnsweringMachine::isAvailable(commands);
    m_folder = QFileInfo(bookPath).absoluteDir().filePath(QStringLiteral("messages"));
    // Cleared before reload(), so isReady() stays false until askMethods() finds a format.
    m_machine.setMethodCode(std::nullopt);
    reload();
    if (!m_settings.enabled)
        return;
    if (!m_voiceModem) {
        // Standard error only: the user turned it on, and the dialog tells why it is off.
        const QString reason = AnsweringMachine::unavailableReason(commands);
        // Repeated start-ups print the same reason only once.
        if (!m_reported.contains(reason)) {
            m_reported.insert(reason);
            Console::error(reason);
        }
        return;
    }
    if (!m_machine.askMethods())
        report(tr("Answering machine off"),
               tr("The modem lists no 8-bit voice format at 8000 Hz (AT+VSM=?): it cannot "
                  "take messages."));
    m_screen.setMachineReady(isReady());
}

void AnsweringDesk::reload()
{
    QString problem;
    m_settings = AnsweringSettings::load(SettingsFile::path(), &problem);
    if (!problem.isEmpty())
        report(tr("Answering machine settings"), problem);
    // The message limit is applied before the greeting is read.
    m_machine.setMaxSeconds(m_settings.maxSeconds);
    loadGreeting();
    m_screen.setMachineReady(isReady());
}

bool AnsweringDesk::isReady() const
{
    return m_settings.enabled && m_voiceModem && m_machine.methodCode().has_value();
}

void AnsweringDesk::loadGreeting()
{
    if (!m_settings.enabled || m_settings.greeting.isEmpty()) {
        // Off, or no greeting file, gives the machine an empty greeting.
        m_machine.setGreeting({});
        return;
    }
    const Greeting::Samples greeting = Greeting::load(m_settings.greeting);
    if (!greeting.problem.isEmpty())
        report(tr("Greeting not played"),
               tr("The greeting %1 cannot be played: %2\n\nCallers hear the beep alone.")
                       .arg(QDir::toNativeSeparators(m_settings.greeting), greeting.problem));
    m_machine.setGreeting(greeting.samples);
}

void AnsweringDesk::rang()
{
    // The test is equality, so only the ring that reaches the count takes the call. A count of 0
    // never answers on rings, only when screening asks.
    if (isReady() && m_settings.rings > 0 && m_screen.rings() == m_settings.rings)
        take(true);
}

void AnsweringDesk::take(bool recordMessage)
{
    // A request that arrives while the machine already has the line is ignored, as is one for
    // which the screen has no call to hand over.
    if (!isReady() || m_machine.isBusy())
        return;
    const std::optional<CallTracker::Call> call = m_screen.machineStarted();
    if (!call)
        return;
    m_callId = call->id;
    m_call = call->call;
    m_announcing = !recordMessage;
    m_screen.setLineTaken(true);
    // "-" stands for a call that came without a number, and the machine is given an empty number
    // for it.
    m_machine.take(call->call.number == u"-" ? QString() : call->call.number, m_folder,
                   recordMessage);
}

void AnsweringDesk::setListening(bool on)
{
    // Listening happens only while a message records. Turning it off, or asking when nothing
    // records, deletes the speaker.
    if (!on || !m_machine.isRecording()) {
        delete m_speaker;
        m_speaker = nullptr;
        return;
    }
    if (m_speaker)
        return;
    m_speaker = new LiveSpeaker(this);
    // A speaker that cannot start is reported and dropped, so isListening() stays false.
    if (!m_speaker->start()) {
        report(tr("Cannot listen in"), m_speaker->unavailableReason());
        delete m_speaker;
        m_speaker = nullptr;
    }
}

void AnsweringDesk::machineFinished(const AnsweringMachine::Outcome &outcome)
{
    setListening(false);
    m_screen.setLineTaken(false);
    // Kept: a message. Taken over at the handset: answered. Greeted only, as screening
    // asked: rejected, as the caller was picked up and dropped. Nothing kept: missed.
    CallOutcome result = CallOutcome::Missed;
    // The checks run in order of precedence: a pickup counts as Answered even when a message file
    // exists, and that file is still announced below.
    if (outcome.pickedUp)
        result = CallOutcome::Answered;
    else if (!outcome.messageFile.isEmpty())
        result = CallOutcome::Message;
    else if (m_announcing)
        result = CallOutcome::Rejected;
    if (m_callId)
        m_screen.machineFinished(*m_callId, result, outcome.messageFile);
    if (!outcome.messageFile.isEmpty())
        emit messageKept(outcome.messageFile);
    m_callId.reset();
    if (!outcome.problem.isEmpty()) {
        Console::error(outcome.problem);
        Messages::warn(m_window, tr("Message not taken"), outcome.problem);
    }
    emit finished();
}

void AnsweringDesk::report(const QString &title, const QString &problem)
{
    // Deduplicates by problem text, not by title.
    if (m_reported.contains(problem))
        return;
    m_reported.insert(problem);
    Console::error(problem);
    // Not modal: calls ring meanwhile, and the modem's bytes must go on being read.
    Messages::warn(m_window, title, problem);
}
