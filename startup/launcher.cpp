#include "launcher.h"

#include "handover.h"
#include "portchooser.h"
#include "portdescription.h"
#include "settings.h"
#include "singleinstance.h"
#include "startchoices.h"
#include "waitingwindow.h"

#include <common/console.h>
#include <common/stopsignals.h>
#include <modem/serialport.h>
#include <window/form1.h>
#include <window/messages.h>
#include <window/shownreporter.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QWidget>

Launcher::Launcher(const CommandLine &options, SingleInstance *instance, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_instance(instance)
    , m_form(std::make_unique<Form1>())
    , m_waiting(std::make_unique<WaitingWindow>())
{
    m_form->setNotifications(m_options.notify);
    connectWaitingWindow();
    m_showWaiting.setSingleShot(true);
    m_showWaiting.setInterval(WaitingWindowDelayMs);
    connect(&m_showWaiting, &QTimer::timeout, this, &Launcher::showWaiting);
    m_silence.setSingleShot(true);
    // A coarse timer may fire up to 5% early, and the note speaks of a modem silent that long.
    m_silence.setTimerType(Qt::PreciseTimer);
    m_silence.setInterval(SilenceNoteDelayMs);
    connect(&m_silence, &QTimer::timeout, this, &Launcher::silenceLasted);

    connect(m_form.get(), &Form1::waitingForModem, this, [](const QString &portName) {
        // The window shows only once the modem has answered; until then this line is all
        // the terminal shows of a modem that stays silent.
        Console::error(tr("waiting for the modem on %1 (Ctrl+C to stop)")
                               .arg(QDir::toNativeSeparators(portName)));
    });
    connect(m_form.get(), &Form1::bytesReceived, this, &Launcher::heardFromModem);
    connect(m_form.get(), &Form1::commandSent, this, &Launcher::commandSent);
    connect(m_form.get(), &Form1::lineTaken, this, &Launcher::lineFromModem);
    // Queued: the chooser opens once the menu's handler has returned.
    connect(m_form.get(), &Form1::choosePortRequested, this, &Launcher::openChooser,
            Qt::QueuedConnection);

    connect(&m_probe.serialPort(), &SerialPort::bytesReceived, this, &Launcher::heardFromModem);
    connect(&m_probe, &CommandSetProbe::commandSent, this, &Launcher::commandSent);
    connect(&m_probe, &CommandSetProbe::lineReceived, this,
            [this](const QByteArray &line) { lineFromModem(line, false); });
    connect(&m_probe, &CommandSetProbe::finished, this,
            [this](const CommandSetProbe::Result &result) {
                m_probeResult = result;
                decide();
            });
}

Launcher::~Launcher()
{
    if (m_instance) {
        m_instance->setContactsHandler({});
        m_instance->setRulesHandler({});
    }
    delete m_chooser;
    m_form->ShutDown();
}

void Launcher::connectWaitingWindow()
{
    connect(m_waiting.get(), &WaitingWindow::quitRequested, this,
            [this] { stop(hasFailed() ? 1 : 0); });
    connect(m_waiting.get(), &WaitingWindow::chooseRequested, this, &Launcher::openChooser);
    // Queued: the start-up begins again, and a new start-up must not run inside a click.
    connect(m_waiting.get(), &WaitingWindow::retryRequested, this, &Launcher::retry,
            Qt::QueuedConnection);
    connect(m_waiting.get(), &WaitingWindow::commandSetRequested, this, &Launcher::useCommandSet,
            Qt::QueuedConnection);
}

int Launcher::exec()
{
    // Later starts in this folder hand their requests to this one (main() claimed the socket
    // before anything needed a display).
    HandOver::serve(m_instance, *m_form, m_options.dialNumber, [this] { return m_bookLoaded; });
    // Without the handlers the signals keep their default action, which ends the program too.
    StopSignals stopSignals;
    stopSignals.install();
    // A port that could not be opened stays a failure, however the program is ended.
    connect(&stopSignals, &StopSignals::stopRequested, this, [this] { stop(hasFailed() ? 1 : 0); });
    // Until the window shows, closing the waiting window, the chooser or a message is no
    // reason to end: the launcher decides.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    if (!m_options.ncidHost.isEmpty())
        return watchServer();
    if (m_options.trace && !openTrace())
        return 1;
    if (!prepare())
        return m_exitStatus.value_or(1);

    connect(m_form.get(), &Form1::portFailed, this, [this](const QString &reason) {
        // A start-up on a port chosen from the window says it in the waiting window.
        if (m_starting)
            return;
        m_exitStatus = 1;
        m_form->ShutDown();
        Messages::fatal(m_form.get(), tr("Modem lost"),
                        tr("The modem port %1 failed: %2").arg(m_portName, reason));
        stop(1);
    });
    ShownReporter::watchIfAsked(m_form.get());
    for (;;) {
        if (!startModem())
            return m_exitStatus.value_or(0);
        const int status = runWindow();
        if (m_exitStatus || !m_restart)
            return m_exitStatus.value_or(status);
    }
}

int Launcher::watchServer()
{
    m_form->StartWatching(m_options.ncidHost, m_options.ncidPort);
    m_bookLoaded = true;
    ShownReporter::watchIfAsked(m_form.get());
    const int status = runWindow();
    return m_exitStatus.value_or(status);
}

bool Launcher::openTrace()
{
    const bool opened = m_options.traceFile.isEmpty() ? m_trace.openStandardError()
                                                      : m_trace.openFile(m_options.traceFile);
    if (!opened) {
        Messages::fatal(nullptr, tr("Trace not written"),
                        tr("Cannot write the trace to %1: %2")
                                .arg(QDir::toNativeSeparators(m_options.traceFile),
                                     m_trace.errorString()));
        return false;
    }
    m_form->traceTo(m_trace);
    m_trace.attach(m_probe.serialPort());
    // Queued: the failing line was written from inside a write to the port.
    connect(&m_trace, &ModemTrace::failed, this, &Launcher::traceFailed, Qt::QueuedConnection);
    return true;
}

bool Launcher::prepare()
{
    Settings settings;
    if (!m_options.simulate) {
        QString problem;
        settings = Settings::load(&problem);
        if (!problem.isEmpty()) {
            Console::error(problem);
            // Not modal: the start goes on meanwhile.
            Messages::warn(nullptr, tr("Settings ignored"), problem);
        }
    }
    const StartChoices choices =
            settleChoices(m_options, settings, SerialPort::defaultPortName());
    m_portName = choices.portName;
    m_commandSet = choices.commandSet;
    return !m_options.simulate || startSimulator();
}

bool Launcher::startSimulator()
{
    QStringList arguments = {QStringLiteral("--demo")};
    if (m_options.commandSet && !m_options.commandSet->probe)
        arguments << QStringLiteral("--command-set") << m_options.commandSet->name();
    if (!m_simulator.start(arguments)) {
        if (m_exitStatus)
            return false;
        Messages::fatal(nullptr, tr("Simulated modem not started"), m_simulator.errorString());
        m_exitStatus = 1;
        return false;
    }
    m_portName = m_simulator.portName();
    return true;
}

bool Launcher::startModem()
{
    // As before the first start: the window is not up.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Attempt outcome = attempt();
    while (outcome == Attempt::Restart)
        outcome = attempt();
    return outcome == Attempt::Ready;
}

Launcher::Attempt Launcher::attempt()
{
    beginAttempt();
    QScopedValueRollback starting(m_starting, true);
    m_showWaiting.start();
    m_silence.start();
    if (m_commandSet.probe) {
        if (const std::optional<Attempt> ended = probeCommandSet())
            return *ended;
    }
    if (m_exitStatus)
        return Attempt::Ended;
    return startWindow();
}

void Launcher::beginAttempt()
{
    m_restart = false;
    m_refusals.clear();
    m_waitedCommand.clear();
    m_failure.clear();
    m_heard = false;
    m_waiting->waitOn(m_portName);
    if (m_instance)
        m_instance->setPortName(m_portName);
    m_commandSetId = m_commandSet.id;
}

std::optional<Launcher::Attempt> Launcher::probeCommandSet()
{
    const CommandSetProbe::Result found = probe();
    switch (found.finding) {
    case CommandSetProbe::Finding::Aborted: // ended, or paused for the chooser
        return m_exitStatus ? Attempt::Ended : waitForDecision();
    case CommandSetProbe::Finding::OpenFailed:
        return fail(found.text);
    case CommandSetProbe::Finding::V253:
    case CommandSetProbe::Finding::Hash:
    case CommandSetProbe::Finding::Neither:
        Console::error(found.text);
        m_waiting->setNote(found.text);
        break;
    case CommandSetProbe::Finding::Silent:
        // The note on the silence says it for the window.
        Console::error(found.text);
        break;
    }
    m_commandSetId = found.id;
    return std::nullopt;
}

CommandSetProbe::Result Launcher::probe()
{
    m_probeResult.reset();
    m_probe.start(m_portName);
    QEventLoop loop;
    QScopedValueRollback decision(m_decision, &loop);
    while (!m_probeResult)
        loop.exec();
    return *m_probeResult;
}

Launcher::Attempt Launcher::startWindow()
{
    m_bookLoaded = true; // StartUp reads it first
    const Form1::StartResult result = m_form->StartUp(m_portName, CommandSet::byId(m_commandSetId));
    m_showWaiting.stop();
    m_silence.stop();
    if (m_exitStatus) {
        m_form->ShutDown();
        return Attempt::Ended;
    }
    switch (result) {
    case Form1::StartResult::Ready:
        m_waiting->hide();
        return Attempt::Ready;
    case Form1::StartResult::PortFailed:
        return fail(m_form->startError());
    case Form1::StartResult::Abandoned:
        break;
    }
    // Paused for the chooser.
    return waitForDecision();
}

Launcher::Attempt Launcher::fail(const QString &text)
{
    m_showWaiting.stop();
    m_silence.stop();
    Console::error(text);
    m_failure = text;
    m_waiting->showFailure(text);
    showWaiting();
    return waitForDecision();
}

Launcher::Attempt Launcher::waitForDecision()
{
    QEventLoop loop;
    QScopedValueRollback decision(m_decision, &loop);
    while (!m_exitStatus && !m_restart)
        loop.exec();
    return m_exitStatus ? Attempt::Ended : Attempt::Restart;
}

void Launcher::decide()
{
    if (m_decision)
        m_decision->quit();
}

int Launcher::runWindow()
{
    m_form->show();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QScopedValueRollback running(m_running, true);
    return QCoreApplication::exec();
}

void Launcher::stop(int status)
{
    if (!m_exitStatus)
        m_exitStatus = status;
    m_probe.abort();
    m_form->ShutDown();
    m_simulator.stop();
    if (m_chooser)
        m_chooser->close();
    // A message box up at the time runs an event loop of its own.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    decide();
    if (m_running)
        QCoreApplication::exit(*m_exitStatus);
}

void Launcher::openChooser()
{
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    // Nothing else may hold the port while the user chooses: Detect may ask this very one.
    m_showWaiting.stop();
    m_silence.stop();
    m_probe.abort();
    m_form->ShutDown();
    if (m_running) {
        // The window comes back once the modem chosen has answered, as at the first start.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_form->hide();
    }

    m_chooser = new PortChooser(PortDescription::available(), m_portName, m_commandSet,
                                m_waiting.get());
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser->setWindowFlag(Qt::Window);
    if (m_options.trace)
        m_trace.attach(m_chooser->probe().serialPort());
    // Queued, as every start of a modem exchange from a dialog: the chooser is closing.
    connect(
            m_chooser, &PortChooser::chosen, this,
            [this](const QString &portName, const CommandSetChoice &commandSet) {
                m_portName = portName;
                m_commandSet = commandSet;
                restart();
            },
            Qt::QueuedConnection);
    connect(m_chooser, &QDialog::rejected, this, &Launcher::choiceMade, Qt::QueuedConnection);
    if (!hasFailed()) {
        m_waitedCommand.clear();
        m_waiting->setCommand({});
        m_waiting->setNote(tr("Paused while a port is chosen."));
    }
    showWaiting();
    m_chooser->show();
}

void Launcher::choiceMade()
{
    // Cancelled: the start-up that was paused begins again; a port that could not be opened
    // stays reported.
    if (!hasFailed())
        restart();
}

void Launcher::retry()
{
    if (m_chooser) {
        // Its Cancel would restart the new attempt as well.
        m_chooser->disconnect(this);
        m_chooser->close();
    }
    restart();
}

void Launcher::restart()
{
    m_restart = true;
    decide();
    if (m_running)
        QCoreApplication::exit(0);
}

void Launcher::useCommandSet(CommandSet::Id id)
{
    m_commandSet = CommandSetChoice::fixed(id);
    // The simulated modem speaks what it was told; the real one's choice is remembered.
    if (!m_options.simulate) {
        const Settings settings {m_portName, m_commandSet};
        if (QString error; !settings.save(&error)) {
            Console::error(error);
            Messages::warn(m_waiting.get(), tr("Settings not saved"), error);
        }
    }
    // The start-up waiting on the refused command unwinds, and begins again.
    m_probe.abort();
    m_form->ShutDown();
    restart();
}

void Launcher::heardFromModem()
{
    if (m_heard || !m_starting)
        return;
    m_heard = true;
    m_silence.stop();
    if (m_waiting->note() == silenceNote())
        m_waiting->setNote({});
}

void Launcher::silenceLasted()
{
    if (m_starting && !m_heard && !hasFailed() && !m_chooser)
        tell(silenceNote());
}

QString Launcher::silenceNote() const
{
    // The causes of "only -> lines" in the README's troubleshooting, for a window.
    return tr("No modem answered on %1. Most likely:\n"
              "• the modem is on another port: Choose port... lists the ports found;\n"
              "• the modem is switched off, or its cable is loose;\n"
              "• the modem was set to quiet mode, in which it sends no replies at all.")
            .arg(QDir::toNativeSeparators(m_portName));
}

void Launcher::commandSent(const QByteArray &command)
{
    if (!m_starting)
        return;
    m_waitedCommand = command;
    m_waiting->setCommand(command);
}

void Launcher::lineFromModem(const QByteArray &line, bool awaited)
{
    if (!m_starting || line.isEmpty())
        return;
    m_waiting->setLastLine(line);
    const QByteArray &command = m_waitedCommand;
    if (awaited || m_refusals.contains(command))
        return;
    const std::optional<CommandSet::Id> other =
            CommandSetProbe::setSuggestedByRefusal(command, line);
    if (!other)
        return;
    m_refusals.insert(command);
    const bool v253 = *other == CommandSet::Id::V253;
    tell(tr("The modem refused %1 (it answered ERROR): it probably speaks %2. Use %3 "
            "starts again with those and remembers them; Choose port... and Detect asks the "
            "modem.")
                 .arg(QString::fromLatin1(command),
                      v253 ? tr("the V.253 command set") : tr("the # command set"),
                      v253 ? tr("V.253") : tr("the # commands")));
    m_waiting->offerCommandSet(other);
}

// A trace the user asked for and cannot have: as for one that cannot be opened, the program
// ends with status 1.
void Launcher::traceFailed(const QString &reason)
{
    if (!m_exitStatus)
        m_exitStatus = 1;
    m_form->ShutDown();
    m_probe.abort();
    Messages::fatal(m_running ? m_form.get() : nullptr, tr("Trace not written"),
                    tr("Cannot write the trace to %1: %2")
                            .arg(m_options.traceFile.isEmpty()
                                         ? tr("standard error")
                                         : QDir::toNativeSeparators(m_options.traceFile),
                                 reason));
    stop(1);
}

// Something the user must know now: on standard error, and in the waiting window, shown.
void Launcher::tell(const QString &text)
{
    Console::error(text);
    m_waiting->setNote(text);
    showWaiting();
}

void Launcher::showWaiting() { m_waiting->show(); }
