#include "modemlink.h"

#include "modemlog.h"
#include "serialport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

ModemLink::ModemLink(SerialPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_decoder(
              [this](QByteArrayView samples) {
                  if (m_voiceData)
                      m_voiceData(samples);
              },
              [this](char code) {
                  if (code == Dle::EndOfData)
                      m_inVoiceData = false;
                  else if (m_commands->isKey(code) && m_keyCode)
                      m_keyCode(QChar::fromLatin1(code));
                  else if (!m_commands->isKey(code) && m_event)
                      m_event(code);
              })
{
    connect(&m_port, &SerialPort::readyRead, this, &ModemLink::Intake);
    connect(&m_port, &SerialPort::failed, this, &ModemLink::abandonWaits);
}

void ModemLink::setKeyCodeHandler(std::function<void(QChar)> handler)
{
    m_keyCode = std::move(handler);
}

void ModemLink::setBatchHandler(std::function<void(QByteArrayView)> handler)
{
    m_batch = std::move(handler);
}

void ModemLink::setEventHandler(std::function<void(char)> handler)
{
    m_event = std::move(handler);
}

void ModemLink::setVoiceDataHandler(std::function<void(QByteArrayView)> handler)
{
    m_voiceData = std::move(handler);
}

void ModemLink::reset()
{
    m_rx.reset();
    m_keyCodePending = false;
    m_connectAwaited = false;
    m_inVoiceData = false;
    m_connectEndedOnCr = false;
    m_decoder.reset();
}

void ModemLink::Intake()
{
    // A handler below may run an event loop of its own (a dialog): the bytes that arrive
    // meanwhile are taken when this run ends, in order, never by a run inside this one.
    if (m_inIntake)
        return;
    QScopedValueRollback guard(m_inIntake, true);
    // A flood is taken for up to a frame at a time, then the events that came meanwhile are
    // served: the window is painted about as often as a screen shows it, not after every read,
    // and a signal or the window being closed ends the flood there. Until the device holds
    // nothing more: what it receives while this runs comes with no notification of its own.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_frameEnd) {
            m_flooding = m_frameBytes >= FloodBytes && now < m_frameEnd + IntakeFrame;
            m_frameBytes = 0;
            m_frameEnd = now + IntakeFrame;
        }
        // In a flood the reader soon catches up with the writer: rather than paint then, the
        // rest of the frame is spent taking what comes.
        QByteArray slice = m_port.read(IntakeSlice);
        if (slice.isEmpty() && m_flooding && m_port.awaitWaiting(frameLeft(now)))
            slice = m_port.read(IntakeSlice);
        if (slice.isEmpty())
            return;
        m_frameBytes += slice.size();
        intakeBytes(slice);
        if (std::chrono::steady_clock::now() < m_frameEnd)
            continue;
        QScopedValueRollback suspended(m_intakeSuspended, true);
        QCoreApplication::processEvents();
        if (m_abandoned) {
            // The wake-up meant for the waits below may have gone to this pass.
            wakeDispatcher();
            return;
        }
    }
}

std::chrono::milliseconds ModemLink::frameLeft(std::chrono::steady_clock::time_point now) const
{
    return std::chrono::ceil<std::chrono::milliseconds>(m_frameEnd - now);
}

void ModemLink::intakeBytes(QByteArrayView bytes)
{
    // One read may hold the end of the lines, voice data and lines again: each part goes
    // its own way, switched at the exact byte.
    while (!bytes.isEmpty()) {
        if (m_inVoiceData) {
            bytes = bytes.sliced(intakeVoiceData(bytes));
            continue;
        }
        const qsizetype lines = m_connectAwaited ? linesBeforeVoiceData(bytes) : bytes.size();
        intakeLines(bytes.first(lines));
        bytes = bytes.sliced(lines);
    }
}

qsizetype ModemLink::linesBeforeVoiceData(QByteArrayView bytes)
{
    // The CONNECT line is found as it comes in, not when a wait takes it: the samples behind
    // it in the same read must never reach the buffer as lines.
    bool codePending = m_keyCodePending;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes.at(i);
        if (codePending) {
            codePending = false;
            continue;
        }
        if (byte == KeyCodeMark) {
            codePending = true;
            continue;
        }
        if (byte != '\r' && byte != '\n') {
            // Longer than CONNECT is never CONNECT: no need to hold more.
            if (m_lineSoFar.size() <= 7)
                m_lineSoFar.append(byte);
            continue;
        }
        const bool connect = m_lineSoFar.compare("CONNECT", Qt::CaseInsensitive) == 0;
        m_lineSoFar.resize(0);
        if (connect) {
            m_connectAwaited = false;
            m_inVoiceData = true;
            m_connectEndedOnCr = byte == '\r';
            m_decoder.reset();
            return i + 1;
        }
    }
    return bytes.size();
}

qsizetype ModemLink::intakeVoiceData(QByteArrayView bytes)
{
    qsizetype taken = 0;
    // The modem ends its lines with CR LF: an LF right after CONNECT's CR is its line end,
    // not a sample.
    if (std::exchange(m_connectEndedOnCr, false) && bytes.front() == '\n')
        taken = 1;
    return taken + m_decoder.feedUntil(bytes.sliced(taken), Dle::EndOfData);
}

void ModemLink::intakeLines(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Without a key code the notification's text is its bytes as they came: no copy.
    if (!m_keyCodePending && !bytes.contains(KeyCodeMark)) {
        for (const char byte : bytes)
            m_rx.append(byte);
        if (m_batch)
            m_batch(bytes);
        return;
    }
    m_batchText.resize(0); // keeps its room: no allocation per notification
    for (const char byte : bytes) {
        if (m_keyCodePending) {
            // The key of a code whose byte 16 came at the end of the previous notification
            // is the first byte of this one.
            m_keyCodePending = false;
            if (!m_commands->isKey(byte)) {
                qCDebug(lcModem) << "modem event" << QByteArray(1, byte);
                if (m_event)
                    m_event(byte);
            } else if (m_keyCode)
                m_keyCode(QChar::fromLatin1(byte));
            continue;
        }
        m_batchText.append(byte);
        if (byte == KeyCodeMark)
            m_keyCodePending = true;
        else
            m_rx.append(byte);
    }
    if (m_batch)
        m_batch(m_batchText);
}

bool ModemLink::WaitReply(const QByteArrayList &expected, const QByteArrayList &failures)
{
    QScopedValueRollback depth(m_waitDepth, m_waitDepth + 1);
    // A give-up that came as the reply did is not left for the next wait at this depth.
    const auto forgetGiveUp = qScopeGuard([this] {
        if (m_givenUpDepth >= m_waitDepth)
            m_givenUpDepth = 0;
    });
    for (;;) {
        while (!m_rx.hasLine()) {
            if (m_abandoned)
                return unwind();
            if (m_givenUpDepth == m_waitDepth) {
                qCDebug(lcModem) << "wait given up";
                return unwind();
            }
            // A click served between the slices of a flood: the run taking it goes on only
            // once this wait has ended, so the wait takes the port's next bytes itself.
            if (m_intakeSuspended) {
                const QByteArray slice = m_port.read(IntakeSlice);
                if (!slice.isEmpty()) {
                    intakeBytes(slice);
                    continue;
                }
            }
            if (takePromptReply())
                continue;
            // Blocks until the next event (bytes, a click, a repaint) and serves it.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (m_abandoned)
            return unwind();
        const QByteArray line = m_rx.takeLine();
        const auto equalsLine = [&line](const QByteArray &reply) {
            return line.compare(reply, Qt::CaseInsensitive) == 0;
        };
        const bool matches = std::any_of(expected.cbegin(), expected.cend(), equalsLine);
        const bool failed = !matches && std::any_of(failures.cbegin(), failures.cend(), equalsLine);
        const char *const verdict = matches ? "ends the wait" : "skipped";
        qCDebug(lcModem) << "line" << line << (failed ? "fails the wait" : verdict);
        emit lineTaken(line, matches);
        if (failed)
            m_lastFailure = line;
        if (matches || failed) {
            // The wait this one is nested in may have served the event this one ran in
            // without going back to look at the buffer (Qt's own dispatcher goes on to block):
            // the lines left there may be its reply.
            if (m_waitDepth > 1)
                wakeDispatcher();
            return matches;
        }
    }
}

bool ModemLink::takePromptReply()
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_promptUntil)
        return false;
    if (!m_port.awaitWaiting(std::chrono::ceil<std::chrono::milliseconds>(m_promptUntil - now)))
        return true;
    // Intake takes all that came, as from the port's notification; the caller looks at the
    // buffer again either way. Inside a run of Intake, which does not enter again, this wait
    // takes a slice itself, and the run takes the rest once the wait has ended.
    if (m_inIntake)
        intakeBytes(m_port.read(IntakeSlice));
    else
        Intake();
    return true;
}

bool ModemLink::SendCommand(const Exchange &exchange)
{
    m_lastFailure.clear();
    if (m_abandoned)
        return false;
    if (m_waitDepth >= MaxNestedWaits) {
        qCWarning(lcModem) << "not sent, with" << m_waitDepth
                           << "waits running:" << exchange.command;
        emit commandRefused(exchange.command);
        return false;
    }
    qCDebug(lcModem) << "command" << exchange.command;
    QByteArray line;
    line.reserve(exchange.command.size() + 1);
    line.append(exchange.command).append('\r');
    if (exchange.startsVoiceData)
        armVoiceData();
    if (!writeRaw(line)) {
        m_connectAwaited = false;
        return false;
    }
    m_promptUntil = std::chrono::steady_clock::now() + PromptReply;
    emit commandSent(exchange.command);
    const bool replied = WaitReply(exchange.replies, exchange.failures);
    // Ended by another reply (ERROR) or abandoned: no voice data is coming.
    m_connectAwaited = false;
    return replied;
}

void ModemLink::armVoiceData()
{
    m_connectAwaited = true;
    // The start of a line already held belongs to the line the CONNECT may end.
    const QByteArrayView held = m_rx.held();
    qsizetype start = held.size();
    while (start > 0 && held.at(start - 1) != '\r' && held.at(start - 1) != '\n')
        --start;
    m_lineSoFar = held.sliced(start).first(qMin<qsizetype>(held.size() - start, 8)).toByteArray();
}

bool ModemLink::sendVoiceData(QByteArrayView samples)
{
    return writeRaw(Dle::framed(samples));
}

bool ModemLink::sendVoiceCode(char code)
{
    // The host's end of the data it sends (a greeting) ends it both ways: the modem answers
    // with a line, not with an end of its own.
    if (code == Dle::EndOfData) {
        m_inVoiceData = false;
        m_connectEndedOnCr = false;
        m_decoder.reset();
    }
    const char bytes[] = {Dle::Mark, code};
    return writeRaw(QByteArray(bytes, 2));
}

bool ModemLink::writeRaw(const QByteArray &bytes)
{
    if (m_abandoned)
        return false;
    if (!m_port.write(bytes)) {
        qCWarning(lcModem) << "could not write" << bytes.left(16) << ':' << m_port.errorString();
        abandonWaits();
        return false;
    }
    return true;
}

void ModemLink::giveUpWait(int depth)
{
    if (depth < 1 || depth > m_waitDepth)
        return; // that wait has ended already
    m_givenUpDepth = depth;
    wakeDispatcher();
}

void ModemLink::abandonWaits()
{
    m_abandoned = true;
    // Wakes a wait blocked in the event loop so it can see the flag.
    wakeDispatcher();
}

bool ModemLink::unwind()
{
    // The wake-up of abandonWaits() may have been taken by this wait's own pass of the event
    // loop, while the wait this one is nested in is still inside an event handler: Qt's own
    // dispatcher (unlike GLib's) goes on to block once that handler returns. Waking again
    // on the way out passes the wake-up on to every enclosing wait.
    wakeDispatcher();
    return false;
}

void ModemLink::wakeDispatcher()
{
    if (auto *dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
}

bool ModemLink::rearm()
{
    if (m_waitDepth > 0)
        return false;
    m_abandoned = false;
    return true;
}
