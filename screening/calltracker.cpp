#include "calltracker.h"

#include <QElapsedTimer>

namespace {
qint64 steadyNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// What a call that rang without caller identification shows in InCalls after its time.
QString noCallerIdText() { return CallTracker::tr("No caller ID"); }
} // namespace

CallTracker::CallTracker(Screener &screener, WallClock wall, SteadyClock steady, QObject *parent)
    : QObject(parent)
    , m_screener(screener)
    , m_wall(wall ? std::move(wall) : [] { return QDateTime::currentDateTime(); })
    , m_steady(steady ? std::move(steady) : steadyNow)
{ }

bool CallTracker::expired(qint64 now) const
{
    return m_ringing && !m_ringing->byMachine && now - m_ringing->lastRing >= MissedAfterMs;
}

void CallTracker::ring()
{
    // The modem rings only while on hook: whatever call was answered is over.
    m_inCall = false;
    const qint64 now = m_steady();
    if (expired(now))
        close();
    if (!m_ringing) {
        InboundCall call;
        call.when = m_wall();
        call.number = QStringLiteral("-");
        call.entry = QLatin1Char('(') + call.when.time().toString(u"hh:mm:ss")
                + QLatin1StringView(") ") + noCallerIdText();
        m_ringing = Ringing {Call {m_nextId++, call, {}, CallOutcome::None, false}, now};
    }
    Ringing &ringing = *m_ringing;
    ringing.lastRing = now;
    ++ringing.rings;
    // The caller identification comes between the first RING and the second, if at all.
    if (!ringing.listed && ringing.rings >= 2)
        list(ringing);
}

void CallTracker::numberLine(const InboundCall &call)
{
    const qint64 now = m_steady();
    if (m_ringing && m_ringing->byMachine && !m_ringing->ended) {
        // The answering machine took the call at its first RING, before the number came.
        if (m_ringing->call.call.number == u"-") {
            m_ringing->call.call = call;
            emit updated(m_ringing->call);
        }
        return;
    }
    if (m_inCall) {
        // A waiting call's number, heard during the call the user answered: listed and kept,
        // but nothing may go to the modem, which would drop the call the user is on.
        Call waiting {m_nextId++, call, {}, CallOutcome::Busy, true};
        waiting.verdict = m_screener.decide(call.number, !call.name.isEmpty(), call.when);
        emit listed(waiting);
        emit ended(waiting);
        return;
    }
    if (expired(now))
        close();
    if (m_ringing && !m_ringing->listed) {
        // The RING that came first was this caller's.
        m_ringing->call.call = call;
        m_ringing->lastRing = now;
        list(*m_ringing);
        return;
    }
    // A new caller, whose number came before any RING; a call still ringing is over.
    close();
    m_ringing = Ringing {Call {m_nextId++, call, {}, CallOutcome::None, false}, now};
    list(*m_ringing);
}

void CallTracker::updateCall(const InboundCall &call)
{
    if (!m_ringing || !m_ringing->listed || m_ringing->ended
        || m_ringing->call.call.when != call.when)
        return;
    m_ringing->call.call = call;
    emit updated(m_ringing->call);
}

void CallTracker::list(Ringing &ringing)
{
    ringing.listed = true;
    const InboundCall &call = ringing.call.call;
    ringing.call.verdict = m_screener.decide(call.number, !call.name.isEmpty(), call.when);
    emit listed(ringing.call);
}

void CallTracker::end(Ringing &ringing, CallOutcome outcome)
{
    if (ringing.ended || !ringing.listed)
        return;
    ringing.ended = true;
    ringing.call.outcome = outcome;
    emit ended(ringing.call);
}

void CallTracker::close()
{
    if (!m_ringing)
        return;
    CallOutcome outcome = CallOutcome::Missed;
    if (m_ringing->answered)
        outcome = CallOutcome::Answered; // whose Answer never got its last reply
    else if (m_ringing->call.verdict.action == ScreeningRule::Action::Quiet)
        outcome = CallOutcome::Quiet;
    end(*m_ringing, outcome);
    m_ringing.reset();
}

void CallTracker::answerStarted()
{
    m_inCall = true;
    if (expired(m_steady()))
        close();
    if (m_ringing)
        m_ringing->answered = true;
}

void CallTracker::answerFinished()
{
    if (m_ringing && m_ringing->answered) {
        end(*m_ringing, CallOutcome::Answered);
        m_ringing.reset();
    }
}

void CallTracker::answerFailed()
{
    m_inCall = false;
    if (m_ringing)
        m_ringing->answered = false;
}

void CallTracker::hangUpFinished() { m_inCall = false; }

void CallTracker::rejectFinished(int id)
{
    // The call stays to take a RING that was already on its way.
    if (m_ringing && m_ringing->call.id == id)
        end(*m_ringing, CallOutcome::Rejected);
}

std::optional<CallTracker::Call> CallTracker::machineStarted()
{
    if (!m_ringing || m_ringing->ended || m_ringing->answered)
        return std::nullopt;
    m_ringing->byMachine = true;
    if (!m_ringing->listed)
        list(*m_ringing);
    return m_ringing->call;
}

void CallTracker::machineFinished(int id, CallOutcome outcome, const QString &messageFile)
{
    if (!m_ringing || m_ringing->call.id != id || !m_ringing->byMachine)
        return;
    m_ringing->call.messageFile = messageFile;
    end(*m_ringing, outcome);
    m_ringing.reset();
}

int CallTracker::rings() const
{
    return m_ringing && !m_ringing->byMachine && !m_ringing->ended ? m_ringing->rings : 0;
}

std::optional<qint64> CallTracker::nextExpiry() const
{
    if (!m_ringing || m_ringing->byMachine)
        return std::nullopt;
    return m_ringing->lastRing + MissedAfterMs;
}

void CallTracker::expire()
{
    if (expired(m_steady()))
        close();
}

void CallTracker::finishAll() { close(); }
