#pragma once

#include "commandline.h"
#include "commandsetchoice.h"
#include "commandsetprobe.h"
#include "portchooser.h"
#include "simulatorprocess.h"

#include <modem/modemtrace.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class Form1;
class QEventLoop;
class SingleInstance;
class WaitingWindow;

// The program from its command line to the running window. It settles the port and the
// command set (command line, then settings, then defaults), starts the simulated modem when
// asked, probes the command set for "auto", and brings the modem up. While the modem keeps
// silent it shows the waiting window, from which another port can be chosen: the start-up
// then begins again there. With --ncid it opens no port and watches a server's calls instead.
class Launcher : public QObject
{
    Q_OBJECT
public:
    // The waiting window shows when the modem has not answered by then.
    static constexpr int WaitingWindowDelayMs = 1000;
    // With no byte from the modem by then, the waiting window says what is likely wrong.
    static constexpr int SilenceNoteDelayMs = 5000;

    // instance, when given, serves the later starts in this folder (see HandOver::serve).
    explicit Launcher(const CommandLine &options, SingleInstance *instance = nullptr,
                      QObject *parent = nullptr);
    ~Launcher() override;

    // Runs the program, its application object made; returns the exit status: 0 when the
    // user ended it, 1 when the modem could not be used.
    int exec();
    // Ends the program with status: every wait unwinds, the port is closed.
    void stop(int status);

    Form1 &form() { return *m_form; }
    // Made hidden with the launcher: most starts never show it.
    WaitingWindow &waitingWindow() { return *m_waiting; }
    // The chooser while it is open, else null.
    PortChooser *portChooser() const { return m_chooser; }
    QString portName() const { return m_portName; }
    // The set the modem was started with, once known.
    CommandSet::Id commandSetId() const { return m_commandSetId; }

private:
    enum class Attempt { Ready, Ended, Restart };

    void connectWaitingWindow();
    // --ncid: the window on the calls of a server, no modem; the exit status.
    int watchServer();
    bool openTrace();
    // The port and the command set, and the simulated modem when asked for; false when the
    // program ends instead.
    bool prepare();
    bool startSimulator();
    // The start-up on m_portName, again on each port chosen, until the modem is ready
    // (true) or the program ends.
    bool startModem();
    Attempt attempt();
    void beginAttempt();
    // Settles m_commandSetId for "auto"; an outcome when the attempt ends there.
    std::optional<Attempt> probeCommandSet();
    // Asks the modem on m_portName which set it speaks.
    CommandSetProbe::Result probe();
    Attempt startWindow();
    Attempt fail(const QString &text);
    // Until the user chooses a port (Restart) or ends the program.
    Attempt waitForDecision();
    void decide();
    // The window up: until it is closed, or a port is chosen in it (m_restart).
    int runWindow();
    void openChooser();
    void choiceMade();
    void retry();
    // The start-up begins again: the attempt waiting for a decision, or the running window,
    // gives way.
    void restart();
    // Starts again on the same port with the other command set, and remembers it.
    void useCommandSet(CommandSet::Id id);
    void heardFromModem();
    void silenceLasted();
    QString silenceNote() const;
    void commandSent(const QByteArray &command);
    void lineFromModem(const QByteArray &line, bool awaited);
    void tell(const QString &text);
    void showWaiting();
    bool hasFailed() const { return !m_failure.isEmpty(); }
    void traceFailed(const QString &reason);

    CommandLine m_options;
    SingleInstance *m_instance = nullptr;
    bool m_bookLoaded = false; // the window's phone book holds the file
    QString m_portName;
    CommandSetChoice m_commandSet;
    CommandSet::Id m_commandSetId = CommandSet::Id::Hash;
    ModemTrace m_trace;
    // Declared before the window, so the simulated modem outlives the port open on it.
    SimulatorProcess m_simulator;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<WaitingWindow> m_waiting;
    QByteArray m_waitedCommand; // the start-up command the modem has yet to answer
    QString m_failure; // why the port cannot be used; empty while it can
    QPointer<PortChooser> m_chooser;
    CommandSetProbe m_probe;
    std::optional<CommandSetProbe::Result> m_probeResult;
    QTimer m_showWaiting;
    QTimer m_silence;
    bool m_heard = false; // a byte came from the modem in this attempt
    QEventLoop *m_decision = nullptr;
    bool m_starting = false; // the start-up commands or the probe are running
    bool m_restart = false;
    bool m_running = false; // the window is up and the application's loop runs
    std::optional<int> m_exitStatus;
    QSet<QByteArray> m_refusals; // told already
};
