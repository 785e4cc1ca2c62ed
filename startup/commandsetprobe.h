#pragma once

#include <modem/commandset.h>
#include <modem/serialport.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Asks a modem which command set it speaks, with query commands only: AT+FCLASS=? lists
// the service classes (V.253 voice is class 8), AT#CLS=? is known only to the "#" chip
// families. Either may answer ERROR. It never sends ATI (current modems answer it like old
// ones) nor either set's caller-ID command. It opens the port itself and closes it again
// before it reports, so the window can open it next.
//
// Each query has a time limit, which the modem link's waits do not: this is why the probe
// lives here and not there. A modem may answer late, so a reply counts only for the command
// it follows the echo of; lines before that echo, and whatever a modem says after a query
// it left unanswered, belong to earlier commands and are dropped before the next one.
class CommandSetProbe : public QObject
{
    Q_OBJECT
public:
    enum class Finding {
        V253, // AT+FCLASS=? lists class 8
        Hash, // AT#CLS=? answered OK
        Neither, // falls back on the "#" set
        Silent, // nothing came back at all; falls back on the "#" set
        OpenFailed, // see Result::text
        Aborted,
    };
    struct Result
    {
        Finding finding;
        CommandSet::Id id; // the set to use: the one found, else hash
        QString text; // what was found, in words for the user
    };

    // How long a query waits for its OK or ERROR: a slow modem takes seconds.
    static constexpr int ReplyTimeoutMs = 5000;
    // A modem still talking when the limit comes is given this much more after each byte;
    // lines left over from an unanswered query are drained until it has been quiet this long.
    static constexpr int QuietMs = 1000;
    static const QByteArray ClassQuery;
    static const QByteArray HashQuery;

    explicit CommandSetProbe(QObject *parent = nullptr);

    // Opens portName and starts asking; finished() follows, also when the port cannot be
    // opened.
    void start(const QString &portName);
    // Closes the port at once and reports Aborted, when running.
    void abort();
    bool isRunning() const { return m_step != Step::Idle; }
    // The port it asks on, to trace it.
    SerialPort &serialPort() { return m_port; }

    // Whether the lines answering AT+FCLASS=? list class 8: "0,1,1.0,8", "(0-2,8)", ...
    static bool listsVoiceClass(const QByteArrayList &lines);
    // The set a modem probably speaks when it answers line to command, the wait for its OK
    // going on for ever otherwise: a "#" modem answers ERROR to the "+" commands of V.253, a
    // V.253 modem to the "#" ones. Nothing for any other line or command, the probe's own
    // queries included: either may answer ERROR whatever the modem speaks.
    static std::optional<CommandSet::Id> setSuggestedByRefusal(const QByteArray &command,
                                                               const QByteArray &line);

signals:
    void commandSent(const QByteArray &command);
    // A line from the modem, its echo of a command included.
    void lineReceived(const QByteArray &line);
    void finished(const CommandSetProbe::Result &result);

private:
    enum class Step { Idle, Class, Drain, Hash };

    void send(Step step, const QByteArray &command);
    void readLines();
    void takeLine(const QByteArray &line);
    // The modem ended the query with OK or ERROR, or said nothing in time (answered false).
    void queryEnded(bool answered, bool ok);
    void timedOut();
    // Runs next now when the query was answered (or nothing at all came back), else once the
    // modem has been quiet for QuietMs.
    void drainThen(std::function<void()> next, bool answered);
    void finish(Finding finding, CommandSet::Id id, const QString &text);

    SerialPort m_port;
    QTimer m_timeout;
    Step m_step = Step::Idle;
    QByteArray m_command;
    bool m_echoSeen = false; // the running query's echo came back
    bool m_echoOn = false; // the modem echoed a query of this probe
    bool m_heard = false; // a byte came back since the running query was sent
    QByteArray m_partial;
    std::function<void()> m_afterDrain;
    QByteArrayList m_lines; // the answer to the running query, without echo and final word
    QString m_classAnswer; // how the modem answered AT+FCLASS=?, for the report
};
