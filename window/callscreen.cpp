#include "callscreen.h"

#include "callrecorder.h"
#include "messages.h"
#include "windowlog.h"

#include <common/settingsfile.h>
#include <modem/modemlink.h>
#include <remote/inboundcalls.h>

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {
// A block's lines come together: this long without one, and it has ended.
constexpr int BlockQuietMs = 1000;
// However the lines trickle in, the call is announced this long after its number at the latest.
constexpr int AnnounceWithinMs = 1500;
} // namespace

CallScreen::CallScreen(QWidget *window, ModemLink &link, InboundCalls &inCalls,
                       CallRecorder &recorder)
    : QObject(window)
    , m_window(window)
    , m_link(link)
    , m_inCalls(inCalls)
    , m_recorder(recorder)
{
    m_expiry.setSingleShot(true);
    m_expiry.setTimerType(Qt::PreciseTimer);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_tracker.expire();
        scheduleExpiry();
    });
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_noticeTimer, &QTimer::timeout, this, &CallScreen::announce);
    m_completeTimer.setSingleShot(true);
    connect(&m_completeTimer, &QTimer::timeout, this, &CallScreen::completeHeld);
    connect(&m_tracker, &CallTracker::listed, this, &CallScreen::listed);
    connect(&m_tracker, &CallTracker::updated, this, &CallScreen::updated);
    connect(&m_tracker, &CallTracker::ended, this, &CallScreen::ended);
}

void CallScreen::load(const QString &bookPath)
{
    m_bookPath = bookPath;
    m_rules = RuleFile(QFileInfo(bookPath).dir().filePath(RuleFile::FileName));
    QStringList problems;
    RuleFile::Contents contents;
    if (const auto error = m_rules.read(contents))
        problems << tr("%1 could not be read: %2")
                            .arg(QDir::toNativeSeparators(m_rules.filePath()), *error);
    for (const RuleFile::Problem &problem : contents.problems)
        problems << tr("%1, line %2: %3; the line is skipped.")
                            .arg(RuleFile::FileName)
                            .arg(problem.line)
                            .arg(problem.reason);
    m_screener.setRules(contents.rules);

    QString settingsProblem;
    m_screener.setPolicy(ScreeningPolicy::load(SettingsFile::path(), &settingsProblem));
    if (!settingsProblem.isEmpty())
        problems << settingsProblem;
    reportProblems(problems);
}

void CallScreen::reportProblems(const QStringList &found)
{
    // Each once: reading the rules again after a change must not repeat what was said.
    QStringList problems;
    for (const QString &problem : found) {
        if (!m_reported.contains(problem)) {
            m_reported.insert(problem);
            problems << problem;
        }
    }
    if (problems.isEmpty())
        return;
    for (const QString &problem : problems)
        std::fprintf(stderr, "varnel: %s\n", qPrintable(problem));
    // Not modal: a call may ring meanwhile, and the modem's bytes must go on being read.
    Messages::warn(m_window, tr("Screening rules skipped"),
                   tr("Some screening rules could not be used; the others hold.\n\n%1")
                           .arg(problems.join(u'\n')));
}

void CallScreen::ring()
{
    m_tracker.ring();
    // The block of the call before has ended; a call listed at this RING brought none.
    announce();
    completeHeld();
    if (!m_tracker.inCall())
        emit rang();
}

std::optional<CallTracker::Call> CallScreen::machineStarted()
{
    const std::optional<CallTracker::Call> call = m_tracker.machineStarted();
    // It rings no more, and stays until the machine lets it go.
    scheduleExpiry();
    return call;
}

void CallScreen::machineFinished(int id, CallOutcome outcome, const QString &messageFile)
{
    m_tracker.machineFinished(id, outcome, messageFile);
    scheduleExpiry();
}

void CallScreen::listed(const CallTracker::Call &call)
{
    m_inCalls.addCall(call.call);
    // A number line is a new block: the one before it has ended.
    completeHeld();
    m_incomplete = call;
    m_completeTimer.start(BlockQuietMs);
    ScreeningRule::Action action = call.verdict.action;
    const bool forMachine =
            action == ScreeningRule::Action::Message || action == ScreeningRule::Action::Announce;
    if (forMachine && !call.busy && m_machineReady) {
        // From the event loop, as a reject: the machine's exchange must not run in here.
        QMetaObject::invokeMethod(
                this, [this, action] { emit machineWanted(action); }, Qt::QueuedConnection);
    } else if (forMachine) {
        // The machine cannot take it: the call rings as if no rule held, not lost unseen.
        action = ScreeningRule::Action::Ring;
    }
    if (action == ScreeningRule::Action::Ring) {
        if (call.busy) {
            m_recorder.notify(call.call);
        } else {
            announce();
            m_notice = Notice {call.id, call.call, m_tracker.now() + AnnounceWithinMs};
            m_noticeTimer.start(BlockQuietMs);
        }
    }
    if (action == ScreeningRule::Action::Reject && !call.busy) {
        // Not from inside the receive path that reported the call: the reply wait runs the
        // event loop, and the modem's next bytes must find Intake free.
        QMetaObject::invokeMethod(
                this, [this, id = call.id, inbound = call.call] { reject(id, inbound); },
                Qt::QueuedConnection);
    }
    scheduleExpiry();
}

void CallScreen::updated(const CallTracker::Call &call)
{
    m_inCalls.updateCall(call.call);
    if (m_incomplete && m_incomplete->id == call.id)
        m_incomplete->call = call.call;
    if (m_notice && m_notice->id == call.id) {
        m_notice->call = call.call;
        const qint64 left = m_notice->latest - m_tracker.now();
        m_noticeTimer.start(int(std::clamp<qint64>(left, 0, BlockQuietMs)));
    }
}

void CallScreen::announce()
{
    m_noticeTimer.stop();
    if (!m_notice)
        return;
    if (const quint64 key = m_recorder.notify(m_notice->call); key != 0)
        m_notified.insert(m_notice->id, key);
    // Once, here: the block has ended, so the network's name is known, and a missed call's
    // replacement or a later line of the block does not come this way.
    m_recorder.speak(m_notice->call);
    m_notice.reset();
}

void CallScreen::completeHeld()
{
    m_completeTimer.stop();
    if (const std::optional<CallTracker::Call> call = std::exchange(m_incomplete, std::nullopt))
        emit callComplete(call->call);
}

void CallScreen::completeIfHeld(int id)
{
    if (m_incomplete && m_incomplete->id == id)
        completeHeld();
}

void CallScreen::ended(const CallTracker::Call &call)
{
    completeIfHeld(call.id);
    // Answered or rejected before it was announced: the user knows, or asked not to.
    if (m_notice && m_notice->id == call.id) {
        m_notice.reset();
        m_noticeTimer.stop();
    }
    const quint64 key = m_notified.take(call.id);
    if (call.outcome == CallOutcome::Missed && key != 0)
        m_recorder.notifyMissed(key, call.call);
    // The date and time InCalls shows: the number line's, or the first RING's.
    CallsFile::Call line {call.call.when.date(), call.call.when.time(), call.call.number,
                          call.call.name};
    line.outcome = call.outcome;
    line.networkName = call.call.networkName;
    line.message = call.messageFile;
    m_recorder.write(line);
    emit recorded(line);
    scheduleExpiry();
}

void CallScreen::reject(int id, const InboundCall &call)
{
    // A command waiting for its reply holds the line: the caller rings on rather than have
    // the reject cut into that exchange, or go out seconds late.
    if (m_link.waitDepth() > 0 || m_lineTaken) {
        qCDebug(lcWindow) << "not rejected, the modem is busy:" << call.entry;
        return;
    }
    const CommandSet &commands = m_link.commandSet();
    for (qsizetype i = 0; i + 1 < commands.reject.size(); ++i) {
        if (!m_link.SendCommand(commands.reject[i]))
            return;
    }
    QTimer::singleShot(commands.rejectPauseMs, Qt::PreciseTimer, this,
                       [this, id, call] { hangUpRejected(id, call); });
}

void CallScreen::hangUpRejected(int id, const InboundCall &call)
{
    // Back on hook whatever else waits now: the line must not stay picked up.
    const CommandSet &commands = m_link.commandSet();
    if (!commands.reject.isEmpty() && !m_link.SendCommand(commands.reject.constLast()))
        return;
    m_tracker.rejectFinished(id);
    // Other screens hear of the call before they hear it was dropped.
    completeIfHeld(id);
    emit rejected(call);
}

void CallScreen::scheduleExpiry()
{
    const std::optional<qint64> at = m_tracker.nextExpiry();
    if (!at) {
        m_expiry.stop();
        return;
    }
    m_expiry.start(int(std::max<qint64>(0, *at - m_tracker.now())));
}
