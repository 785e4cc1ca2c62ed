#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The modem simulator of --simulate, run as a child process: the program opens the
// pseudo-terminal it prints exactly as it would open a serial port, so nothing of the
// simulator runs in the program's own thread. The child ends with this object.
class SimulatorProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // The simulator next to the program (a build tree) or in the program's libexec
    // folder (installed); empty when neither exists.
    static QString findExecutable();

    // Starts the simulator and waits until it has named its port. False, with
    // errorString(), when it cannot be found, fails, or stop() was called meanwhile.
    bool start(const QStringList &arguments);
    // Ends the child, if running; also ends a start() still waiting.
    void stop();

    QString portName() const { return m_portName; }
    QString errorString() const { return m_error; }

signals:
    // The port was named, or the child ended or could not start: start() stops waiting.
    void startEnded();

private:
    void readPortName();

    QProcess m_process;
    QString m_portName;
    QString m_error;
};
