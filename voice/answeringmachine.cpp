#include "answeringmachine.h"

#include "voicemethods.h"

#include <modem/dleframing.h>
#include <modem/modemlink.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopedValueRollback>

AnsweringMachine::AnsweringMachine(ModemLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    m_link.setVoiceDataHandler([this](QByteArrayView samples) { takeSamples(samples); });
    m_link.setEventHandler([this](char code) { takeEvent(code); });
    m_pace.setTimerType(Qt::PreciseTimer);
    m_pace.setInterval(PaceMs);
    connect(&m_pace, &QTimer::timeout, this, &AnsweringMachine::paceGreeting);
    m_maxTime.setSingleShot(true);
    connect(&m_maxTime, &QTimer::timeout, this, &AnsweringMachine::endRecording);
    m_endGrace.setSingleShot(true);
    connect(&m_endGrace, &QTimer::timeout, this, [this] { m_link.giveUpWait(m_recordingWait); });
}

QString AnsweringMachine::unavailableReason(const CommandSet &commands)
{
    if (isAvailable(commands))
        return {};
    return tr("The answering machine needs a V.253 voice modem (command set \"%1\"); "
              "this one uses the \"%2\" commands, which cannot record.")
            .arg(CommandSet::v253().name, commands.name);
}

bool AnsweringMachine::askMethods()
{
    const CommandSet &commands = m_link.commandSet();
    if (!commands.voice)
        return false;
    QByteArrayList lines;
    const auto collect = connect(&m_link, &ModemLink::lineTaken,
                                 [&lines](const QByteArray &line, bool) { lines.append(line); });
    const bool answered = m_link.SendCommand(commands.voice->listMethods);
    disconnect(collect);
    m_method = answered ? VoiceMethods::unsignedPcm8000(lines) : std::nullopt;
    return m_method.has_value();
}

void AnsweringMachine::take(const QString &number, const QString &folder, bool recordMessage)
{
    if (m_busy)
        return;
    m_busy = true;
    m_recordWanted = recordMessage;
    m_stopWanted = m_pickUpWanted = m_handsetLifted = m_abortSent = false;
    m_outcome = {};
    // Never inside the caller's handler: the exchange waits in nested event loops.
    QMetaObject::invokeMethod(
            this, [this, number, folder] { run(number, folder); }, Qt::QueuedConnection);
}

void AnsweringMachine::stop()
{
    if (!m_busy)
        return;
    m_stopWanted = true;
    paceGreeting(); // while the greeting plays: ends its data at once
    if (m_handsetWait)
        m_handsetWait->quit();
    endRecording();
}

void AnsweringMachine::pickUp()
{
    if (!m_busy || m_stopWanted)
        return;
    m_pickUpWanted = true;
    paceGreeting(); // while the greeting plays: ends its data at once
    endRecording();
}

void AnsweringMachine::run(const QString &number, const QString &folder)
{
    const CommandSet &commands = m_link.commandSet();
    if (!commands.voice) {
        m_outcome.problem = unavailableReason(commands);
        return finish();
    }
    if (!m_method) {
        m_outcome.problem = tr("The modem offers no 8-bit voice format at 8000 Hz.");
        return finish();
    }
    const VoiceCommands &voice = *commands.voice;
    const bool connected = send(voice.voiceMode) && send(voice.method(*m_method))
            && send(voice.lineOn) && playGreeting(voice);
    if (!connected)
        return finish();
    if (!cutShort() && m_recordWanted && !record(voice, number, folder))
        return finish();
    if (m_pickUpWanted) {
        emit liftHandset();
        waitForHandset();
    }
    send(voice.hangUp);
    finish();
}

bool AnsweringMachine::send(const Exchange &exchange)
{
    if (m_link.SendCommand(exchange))
        return true;
    if (m_outcome.problem.isEmpty())
        m_outcome.problem = tr("The modem did not answer %1.").arg(QString::fromLatin1(exchange.command));
    return false;
}

bool AnsweringMachine::playGreeting(const VoiceCommands &voice)
{
    // With no greeting the beep alone asks the caller to speak.
    if (!m_greeting.isEmpty() && !cutShort()) {
        if (!send(voice.transmit))
            return false;
        // Paced from a timer, which runs inside the wait for the OK that follows the data.
        m_greetingSent = 0;
        m_transmitting = true;
        m_playClock.start();
        paceGreeting();
        if (m_transmitting)
            m_pace.start();
        const bool played = m_link.WaitReply("OK");
        m_pace.stop();
        m_transmitting = false;
        if (!played) {
            m_outcome.problem = tr("The modem did not finish the greeting.");
            return false;
        }
    }
    if (cutShort() || !m_recordWanted)
        return true;
    return send(voice.beep) && send(voice.reportSilence);
}

void AnsweringMachine::paceGreeting()
{
    if (!m_transmitting)
        return;
    // Byte n is due n/8000 s after CONNECT; it may leave up to the lead earlier.
    const qsizetype due = cutShort()
            ? m_greetingSent
            : qMin(m_greeting.size(),
                   qsizetype((m_playClock.elapsed() + GreetingLeadMs) * MessageFile::SampleRate
                             / 1000));
    if (due > m_greetingSent) {
        m_link.sendVoiceData(QByteArrayView(m_greeting).sliced(m_greetingSent, due - m_greetingSent));
        m_greetingSent = due;
    }
    if (m_greetingSent == m_greeting.size() || cutShort()) {
        m_pace.stop();
        m_transmitting = false;
        m_link.sendVoiceCode(Dle::EndOfData);
    }
}

bool AnsweringMachine::record(const VoiceCommands &voice, const QString &number,
                              const QString &folder)
{
    QString error;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(
            MessageFile::fileName(QDateTime::currentDateTime(), number));
    if (!m_file.open(path, &error)) {
        m_outcome.problem = tr("Cannot record the message to %1: %2").arg(path, error);
        send(voice.hangUp);
        return false;
    }
    // Samples may follow CONNECT in the very read that brings it: the file is ready first.
    m_recording = true;
    m_receiving = true;
    emit recordingStarted(path);
    if (!send(voice.receive)) {
        m_receiving = m_recording = false;
        m_file.discard();
        return false;
    }
    m_maxTime.start(m_maxSeconds * 1000);
    // A stop that came during the commands above.
    if (m_stopWanted || m_pickUpWanted)
        endRecording();
    // The modem's OK follows its <DLE><ETX>, which answers the <DLE>! of endRecording().
    m_recordingWait = m_link.waitDepth() + 1;
    const bool ended = m_link.WaitReply("OK");
    m_endGrace.stop();
    m_maxTime.stop();
    m_receiving = m_recording = false;
    if (m_file.samples() == 0) {
        m_file.discard();
    } else if (m_file.finish(&error)) {
        m_outcome.messageFile = QFileInfo(path).fileName();
    } else if (m_outcome.problem.isEmpty()) {
        m_outcome.problem = tr("Cannot keep the message %1: %2").arg(path, error);
    }
    if (!ended && m_outcome.problem.isEmpty())
        m_outcome.problem = tr("The modem did not end the recording.");
    // False ends the call without a hang-up: a modem that no longer answers would leave the
    // hang-up waiting for good too.
    return ended;
}

void AnsweringMachine::waitForHandset()
{
    if (m_handsetLifted || m_stopWanted)
        return;
    // The handset's code and the user's hang-up end it early.
    QEventLoop loop;
    QScopedValueRollback waiting(m_handsetWait, &loop);
    QTimer::singleShot(LiftHandsetMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void AnsweringMachine::takeSamples(QByteArrayView samples)
{
    if (!m_recording)
        return; // after the ending event: not the caller's
    QString error;
    if (!m_file.append(samples, &error)) {
        m_outcome.problem = tr("The message could not be written (%1); the call was ended.")
                                    .arg(error);
        endRecording();
        return;
    }
    emit samplesReceived(samples.toByteArray());
}

void AnsweringMachine::takeEvent(char code)
{
    const CommandSet &commands = m_link.commandSet();
    if (!m_busy || !commands.voice)
        return;
    if (commands.voice->handsetLifted.contains(code)) {
        m_handsetLifted = true;
        if (m_handsetWait)
            m_handsetWait->quit();
    }
    else if (m_recording && commands.voice->recordingEnds.contains(code))
        endRecording();
}

void AnsweringMachine::endRecording()
{
    // Only the bytes before the ending event are the caller's message.
    m_recording = false;
    // <DLE>! ends received data only: never the greeting's, nor a CONNECT still to come.
    if (m_abortSent || !m_receiving || !m_link.inVoiceData())
        return;
    m_abortSent = true;
    m_link.sendVoiceCode(Dle::Abort);
    m_endGrace.start(EndRecordingGraceMs);
}

void AnsweringMachine::finish()
{
    m_pace.stop();
    m_transmitting = false;
    m_maxTime.stop();
    m_endGrace.stop();
    m_receiving = m_recording = false;
    m_busy = false;
    m_outcome.pickedUp = m_pickUpWanted;
    emit finished(m_outcome);
}
