#pragma once

#include <modem/commandset.h>
#include <modem/serialport.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

// Asks a modem which command set it speaks, with query commands only: AT+FCLASS=? lists
// the service classes (V.253 voice is class 8), AT#CLS=? is known only to the "#" chip
// families. Either may answer ERROR. It never sends ATI (current modems answer it like old
// ones) nor either set's caller-ID command. It opens the port itself and closes it again
// before it reports, so the window can open it next.
//
// Each query has a time limit, which the modem link's waits do not: this is why the probe
// lives here and not there.
class CommandSetProbe : public QObject
{
    Q_OBJECT
public:
    enum class Finding {
        V253, // AT+FCLASS=? lists class 8
        Hash, // AT#CLS=? answered OK
        Neither, // falls back on the "#" set
        OpenFailed, // see Result::text
        Aborted,
    };
    struct Result
    {
        Finding finding;
        CommandSet::Id id; // the set to use: the one found, else hash
        QString text; // what was found, in words for the user
    };

    static constexpr int ReplyTimeoutMs = 2000;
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

signals:
    void commandSent(const QByteArray &command);
    // A line from the modem, its echo of a command included.
    void lineReceived(const QByteArray &line);
    void finished(const CommandSetProbe::Result &result);

private:
    enum class Step { Idle, Class, Hash };

    void send(Step step, const QByteArray &command);
    void readLines();
    void takeLine(const QByteArray &line);
    // The modem ended the query with OK or ERROR, or said nothing in time (answered false).
    void queryEnded(bool answered, bool ok);
    void finish(Finding finding, CommandSet::Id id, const QString &text);

    SerialPort m_port;
    QTimer m_timeout;
    Step m_step = Step::Idle;
    QByteArray m_command;
    QByteArray m_partial;
    QByteArrayList m_lines; // the answer to the running query, without echo and final word
    QString m_classAnswer; // how the modem answered AT+FCLASS=?, for the report
};
