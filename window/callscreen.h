#pragma once

#include <history/callsfile.h>
#include <screening/calltracker.h>
#include <screening/rulefile.h>
#include <screening/screener.h>

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class CallRecorder;
class InboundCalls;
class ModemLink;

// Binds screening to the window: each call the modem reports is decided, listed in InCalls,
// announced unless screened, rejected through the command set's rows when a rule says so,
// and written to the history once its outcome is known.
class CallScreen : public QObject
{
    Q_OBJECT
public:
    CallScreen(QWidget *window, ModemLink &link, InboundCalls &inCalls, CallRecorder &recorder);

    // Reads screening.csv beside the phone book file and [Screening] of the settings file;
    // a rules line or a setting that cannot be read is reported once, here and on standard
    // error, and left out.
    void load(const QString &bookPath);
    // Reads them again after the user changed them.
    void reload() { load(m_bookPath); }
    QString rulesPath() const { return m_rules.filePath(); }
    const Screener &screener() const { return m_screener; }

    // What the modem reported.
    void ring();
    void numberLine(const InboundCall &call) { m_tracker.numberLine(call); }
    // A later line of the call's caller identification block: the network's name and so on.
    void callerUpdated(const InboundCall &call) { m_tracker.updateCall(call); }
    // What the user did with the line; answered or hung up: the modem's last reply came.
    void answerStarted() { m_tracker.answerStarted(); }
    void answerFinished() { m_tracker.answerFinished(); }
    void answerFailed() { m_tracker.answerFailed(); }
    void hangUpFinished() { m_tracker.hangUpFinished(); }
    // The program is closing: a call still ringing goes into the history as missed.
    void finish() { m_tracker.finishAll(); }

    // Whether the answering machine can take calls: the screening actions that want it let
    // the call ring as usual when it cannot.
    void setMachineReady(bool ready) { m_machineReady = ready; }
    // The answering machine has the line: no reject may go out.
    void setLineTaken(bool taken) { m_lineTaken = taken; }
    // The RINGs of the call ringing now; see CallTracker.
    int rings() const { return m_tracker.rings(); }
    std::optional<CallTracker::Call> machineStarted();
    void machineFinished(int id, CallOutcome outcome, const QString &messageFile);

signals:
    // A listed call's caller identification block has ended (at the next RING, after a quiet
    // second, or when the call ends): the call as the whole block gave it, for other screens.
    void callComplete(const InboundCall &call);
    // A call was rejected: picked up and dropped.
    void rejected(const InboundCall &call);
    // What became of a call is known, and written to the history.
    void recorded(const CallsFile::Call &line);
    // A RING came and nobody has answered; rings() counts it.
    void rang();
    // Screening wants the answering machine to take the call ringing now (Message) or to
    // greet it and hang up (Announce).
    void machineWanted(ScreeningRule::Action action);

private:
    void listed(const CallTracker::Call &call);
    void updated(const CallTracker::Call &call);
    // Announces the call waiting for the end of its caller identification block, if any.
    void announce();
    // The same for the call waiting to be shared; for that call alone.
    void completeHeld();
    void completeIfHeld(int id);
    void ended(const CallTracker::Call &call);
    void reject(int id, const InboundCall &call);
    void hangUpRejected(int id, const InboundCall &call);
    void scheduleExpiry();
    void reportProblems(const QStringList &problems);

    QWidget *m_window;
    ModemLink &m_link;
    InboundCalls &m_inCalls;
    CallRecorder &m_recorder;
    Screener m_screener;
    CallTracker m_tracker {m_screener};
    RuleFile m_rules;
    QString m_bookPath;
    QTimer m_expiry;
    // A call to announce once its caller identification block has ended: the network's name
    // may follow the number.
    struct Notice
    {
        int id = 0;
        InboundCall call;
        qint64 latest = 0; // on the tracker's clock: announced by then at the latest
    };
    std::optional<Notice> m_notice;
    QTimer m_noticeTimer;
    // The call listed last, until its block has ended: shared with the network's name that a
    // NAME line after the number brings.
    std::optional<CallTracker::Call> m_incomplete;
    QTimer m_completeTimer;
    // The notification of each call still ringing, to replace when it is missed.
    QHash<int, quint64> m_notified;
    QSet<QString> m_reported; // the problems with the rules already told
    bool m_machineReady = false;
    bool m_lineTaken = false;
};
