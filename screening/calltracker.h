#pragma once

#include "screener.h"

#include <remote/calloutcome.h>
#include <remote/inboundcall.h>

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

// The life of each inbound call: from its first RING or number line, through the screening
// decision, to what became of it. A call is a number line, or two RINGs without one; it ends
// when it is answered, rejected, or has not rung for MissedAfterMs.
//
// It keeps no timer: whoever drives it calls expire() at nextExpiry(), and tells it what the
// user and the modem did.
class CallTracker : public QObject
{
    Q_OBJECT
public:
    using WallClock = std::function<QDateTime()>;
    using SteadyClock = std::function<qint64()>; // milliseconds, never going back

    // A line rings every 4 to 6 seconds: this long without a RING, nobody rings any more.
    static constexpr qint64 MissedAfterMs = 8000;

    struct Call
    {
        int id = 0;
        // As listed; the number "-", and no name, for a call without caller identification.
        InboundCall call;
        Screener::Verdict verdict;
        CallOutcome outcome = CallOutcome::None; // set once the call has ended
        // It came while another call was answered: nothing may be sent for it.
        bool busy = false;
        QString messageFile; // the answering machine's message, without its folder
    };

    explicit CallTracker(Screener &screener, WallClock wall = {}, SteadyClock steady = {},
                         QObject *parent = nullptr);

    // What the modem reported.
    void ring();
    // A complete number line, listed by caller identification.
    void numberLine(const InboundCall &call);
    // A later line of the same caller identification block: the network's name and the
    // like. The call is the one listed at call.when.
    void updateCall(const InboundCall &call);

    // What the user did: Answer's first command is going out, Answer's last reply came, and
    // Hangup's reply came.
    void answerStarted();
    void answerFinished();
    // The modem said the answer failed (the caller had gone): the call rings on, or is missed.
    void answerFailed();
    void hangUpFinished();
    // The call was picked up and dropped: the reject's last reply came.
    void rejectFinished(int id);
    // The answering machine took the call ringing now: it no longer rings, yet is not over.
    // Returns the call, listed by now; nothing when none rings.
    std::optional<Call> machineStarted();
    // The answering machine let the call go: outcome, and the message kept (or empty).
    void machineFinished(int id, CallOutcome outcome, const QString &messageFile);

    // The RINGs of the call ringing now, 0 when none rings or the machine has it.
    int rings() const;

    // When expire() next has a call to end, on the steady clock; nothing when none rings.
    std::optional<qint64> nextExpiry() const;
    // Ends a call that has not rung for MissedAfterMs.
    void expire();
    // The program is closing: a call still ringing is missed.
    void finishAll();

    // The steady clock's time now.
    qint64 now() const { return m_steady(); }
    // Whether a call is answered now, between Answer and Hangup.
    bool inCall() const { return m_inCall; }

signals:
    // A call to put at the top of InCalls, decided; its outcome is not known yet.
    void listed(const CallTracker::Call &call);
    // A listed call ringing now learned more of its caller.
    void updated(const CallTracker::Call &call);
    // What became of a listed call, once, with outcome set.
    void ended(const CallTracker::Call &call);

private:
    struct Ringing
    {
        Call call;
        qint64 lastRing = 0; // or the number line, on the steady clock
        int rings = 0;
        bool listed = false;
        bool answered = false;
        bool ended = false; // its outcome was told; it stays to take its last RINGs
        bool byMachine = false; // the answering machine has the line
    };

    void startCall(const InboundCall &call, qint64 now);
    void list(Ringing &ringing);
    void end(Ringing &ringing, CallOutcome outcome);
    // Ends the call that rings now for good: it was answered, or nobody rings any more.
    void close();
    bool expired(qint64 now) const;

    Screener &m_screener;
    WallClock m_wall;
    SteadyClock m_steady;
    std::optional<Ringing> m_ringing;
    int m_nextId = 1;
    bool m_inCall = false;
};
