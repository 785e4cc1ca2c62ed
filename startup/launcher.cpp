#include "launcher.h"

#include "handover.h"
#include "openfailure.h"
#include "portchooser.h"
#include "portdescription.h"
#include "settings.h"
#include "singleinstance.h"
#include "waitingwindow.h"

#include <common/stopsignals.h>
#include <modem/serialport.h>
#include <window/form1.h>
#include <window/messages.h>
#include <window/shownreporter.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTextStream>
#include <QWidget>

#include <cstdio>

namespace {
void printError(const QString &text)
{
    std::fprintf(stderr, "varnel: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// --help, --version, --list-ports and mistakes are answered on the terminal, without a
// display.
int answerOnTerminal(const CommandLineParser &parser, CommandLineParser::Outcome outcome)
{
    switch (outcome) {
    case CommandLineParser::Outcome::Help:
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    case CommandLineParser::Outcome::Version:
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    case CommandLineParser::Outcome::UsageError:
        // The whole usage would bury the one line that matters.
        std::fprintf(stderr, "varnel: %s\nTry 'varnel --help' for more information.\n",
                     qPrintable(parser.errorText()));
        return 2;
    case CommandLineParser::Outcome::Run:
        break;
    }
    for (const PortDescription &port : PortDescription::available())
        std::printf("%s\n", qPrintable(port.line()));
    return 0;
}
} // namespace

int Launcher::main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("varnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Before any application object: QApplication aborts without a display, and a mistake
    // must be told the same way with one or without.
    CommandLineParser parser;
    const CommandLineParser::Outcome outcome = parser.parse(arguments);
    if (outcome != CommandLineParser::Outcome::Run || parser.options().listPorts) {
        const QCoreApplication app(argc, argv);
        return answerOnTerminal(parser, outcome);
    }

    // A start that hands its request over needs no display: the socket takes a core
    // application, which must be gone before the one for the window is made.
    const CommandLine &options = parser.options();
    auto instance = std::make_unique<SingleInstance>();
    {
        const QCoreApplication app(argc, argv);
        if (const std::optional<int> status =
                    HandOver::claim(*instance, HandOver::requestOf(options)))
            return *status;
        if (options.contacts) {
            QTextStream out(stdout);
            QTextStream err(stderr);
            return ContactsCommand::run(*options.contacts, options.contactsFile,
                                        PhoneBook::FileName, out, err);
        }
    }

    const QApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));
    instance->serve();
    int status = 0;
    {
        Launcher launcher(options, instance.get());
        status = launcher.exec();
    }
    // The server's notifier belongs to this application object's event dispatcher.
    instance.reset();
    return status;
}

Launcher::Launcher(const CommandLine &options, SingleInstance *instance, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_instance(instance)
    , m_form(std::make_unique<Form1>())
{
    m_form->setNotifications(m_options.notify);
    m_showWaiting.setSingleShot(true);
    m_showWaiting.setInterval(WaitingWindowDelayMs);
    connect(&m_showWaiting, &QTimer::timeout, this, &Launcher::showWaiting);
    m_silence.setSingleShot(true);
    m_silence.setInterval(SilenceNoteDelayMs);
    connect(&m_silence, &QTimer::timeout, this, &Launcher::silenceLasted);
    connect(&m_form->serialPort(), &SerialPort::bytesReceived, this, &Launcher::heardFromModem);
    connect(&m_probe.serialPort(), &SerialPort::bytesReceived, this, &Launcher::heardFromModem);

    const ModemLink &link = m_form->modemLink();
    connect(&link, &ModemLink::commandSent, this, &Launcher::commandSent);
    connect(&link, &ModemLink::lineTaken, this, &Launcher::lineFromModem);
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
    if (m_instance)
        m_instance->setContactsHandler({});
    delete m_chooser;
    m_form->ShutDown();
}

int Launcher::exec()
{
    // Later starts in this folder hand their requests to this one (Launcher::main claimed
    // the socket before anything needed a display).
    HandOver::serve(m_instance, *m_form, m_options.dialNumber, [this] { return m_bookLoaded; });
    // Without the handlers the signals keep their default action, which ends the program too.
    StopSignals stopSignals;
    stopSignals.install();
    // A port that could not be opened stays a failure, however the program is ended.
    connect(&stopSignals, &StopSignals::stopRequested, this, [this] { stop(hasFailed() ? 1 : 0); });
    // Until the window shows, closing the waiting window or the chooser is no reason to end:
    // the launcher decides.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    if (m_options.trace) {
        const bool opened = m_options.traceFile.isEmpty() ? m_trace.openStandardError()
                                                          : m_trace.openFile(m_options.traceFile);
        if (!opened) {
            Messages::fatal(nullptr, tr("Varnel"),
                            tr("Cannot write the trace to %1: %2")
                                    .arg(QDir::toNativeSeparators(m_options.traceFile),
                                         m_trace.errorString()));
            return 1;
        }
        m_trace.attach(m_form->serialPort());
        m_trace.attach(m_probe.serialPort());
        // Queued: the failing line was written from inside a write to the port.
        connect(&m_trace, &ModemTrace::failed, this, &Launcher::traceFailed, Qt::QueuedConnection);
    }
    if (!settleChoices())
        return m_exitStatus.value_or(1);

    Attempt outcome = attempt();
    while (outcome == Attempt::Restart)
        outcome = attempt();
    if (outcome == Attempt::Ended)
        return m_exitStatus.value_or(0);

    connect(m_form.get(), &Form1::portFailed, this, [this](const QString &reason) {
        m_exitStatus = 1;
        m_form->ShutDown();
        Messages::fatal(
                m_form.get(), tr("Modem lost"),
                tr("The modem port %1 failed: %2").arg(m_form->serialPort().portName(), reason));
        stop(1);
    });
    ShownReporter::watchIfAsked(m_form.get());
    m_form->show();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QScopedValueRollback running(m_running, true);
    const int status = QCoreApplication::exec();
    return m_exitStatus.value_or(status);
}

// The command line first, then the settings file, then the defaults.
bool Launcher::settleChoices()
{
    if (m_options.simulate) {
        // The simulated modem has nothing to do with the real one the settings remember.
        m_commandSet = m_options.commandSet.value_or(CommandSetChoice {});
        QStringList arguments = {QStringLiteral("--demo")};
        if (m_options.commandSet && !m_options.commandSet->probe)
            arguments << QStringLiteral("--command-set") << m_options.commandSet->name();
        if (!m_simulator.start(arguments)) {
            if (m_exitStatus)
                return false;
            Messages::fatal(nullptr, tr("Varnel"), m_simulator.errorString());
            m_exitStatus = 1;
            return false;
        }
        m_portName = m_simulator.portName();
        return true;
    }

    QString problem;
    const Settings settings = Settings::load(&problem);
    if (!problem.isEmpty()) {
        printError(problem);
        // Not modal: the start goes on meanwhile.
        Messages::warn(nullptr, tr("Varnel: settings ignored"), problem);
    }
    m_portName = !m_options.portName.isEmpty() ? m_options.portName
            : !settings.portName.isEmpty()     ? settings.portName
                                               : SerialPort::defaultPortName();
    m_commandSet = m_options.commandSet.value_or(settings.commandSet.value_or(CommandSetChoice {}));
    return true;
}

Launcher::Attempt Launcher::attempt()
{
    m_restart = false;
    m_refusals.clear();
    m_wait = {};
    if (m_waiting)
        m_waiting->waitOn(m_portName);
    QScopedValueRollback starting(m_starting, true);
    m_showWaiting.start();
    m_heard = false;
    m_silence.start();

    if (m_instance)
        m_instance->setPortName(m_portName);
    m_commandSetId = m_commandSet.id;
    if (m_commandSet.probe) {
        const CommandSetProbe::Result found = probe();
        switch (found.finding) {
        case CommandSetProbe::Finding::Aborted: // ended, or paused for the chooser
            return m_exitStatus ? Attempt::Ended : waitForDecision();
        case CommandSetProbe::Finding::OpenFailed:
            return fail(found.text);
        case CommandSetProbe::Finding::V253:
        case CommandSetProbe::Finding::Hash:
        case CommandSetProbe::Finding::Neither:
            printError(found.text);
            setNote(found.text);
            m_commandSetId = found.id;
            break;
        case CommandSetProbe::Finding::Silent:
            // The note on the silence says it for the window.
            printError(found.text);
            m_commandSetId = found.id;
            break;
        }
    }
    if (m_exitStatus)
        return Attempt::Ended;

    m_form->modemLink().rearm();
    bool deviceFailed = false;
    const QMetaObject::Connection failure =
            connect(&m_form->serialPort(), &SerialPort::failed, this, [&] { deviceFailed = true; });
    m_bookLoaded = true; // StartUp reads it first
    const Form1::StartResult result = m_form->StartUp(m_portName, CommandSet::byId(m_commandSetId));
    disconnect(failure);
    m_showWaiting.stop();
    m_silence.stop();
    if (m_exitStatus) {
        m_form->ShutDown();
        return Attempt::Ended;
    }
    switch (result) {
    case Form1::StartResult::Ready:
        if (m_waiting)
            m_waiting->hide();
        return Attempt::Ready;
    case Form1::StartResult::PortFailed:
        if (deviceFailed || m_form->serialPort().isOpen())
            return fail(m_form->startError());
        return fail(OpenFailure::explain(m_form->serialPort()));
    case Form1::StartResult::Abandoned:
        break;
    }
    // Paused for the chooser.
    return waitForDecision();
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

Launcher::Attempt Launcher::fail(const QString &text)
{
    m_showWaiting.stop();
    m_silence.stop();
    printError(text);
    m_wait.failure = text;
    waitingWindow().showFailure(text);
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

    m_chooser = new PortChooser(PortDescription::available(), m_portName, m_commandSet,
                                &waitingWindow());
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
                m_restart = true;
                decide();
            },
            Qt::QueuedConnection);
    connect(
            m_chooser, &QDialog::rejected, this,
            [this] {
                // Cancelled: the start-up that was paused begins again; a port that could not
                // be opened stays reported.
                if (!hasFailed()) {
                    m_restart = true;
                    decide();
                }
            },
            Qt::QueuedConnection);
    if (!hasFailed()) {
        m_wait.command.clear();
        waitingWindow().setCommand({});
        setNote(tr("Paused while a port is chosen."));
    }
    showWaiting();
    m_chooser->show();
}

void Launcher::retry()
{
    if (m_chooser) {
        // Its Cancel would restart the new attempt as well.
        m_chooser->disconnect(this);
        m_chooser->close();
    }
    m_restart = true;
    decide();
}

void Launcher::useCommandSet(CommandSet::Id id)
{
    m_commandSet = CommandSetChoice::fixed(id);
    // The simulated modem speaks what it was told; the real one's choice is remembered.
    if (!m_options.simulate) {
        const Settings settings {m_portName, m_commandSet};
        if (QString error; !settings.save(&error)) {
            printError(error);
            Messages::warn(m_waiting.get(), tr("Settings not saved"), error);
        }
    }
    // The start-up waiting on the refused command unwinds, and begins again.
    m_probe.abort();
    m_form->ShutDown();
    m_restart = true;
    decide();
}

void Launcher::heardFromModem()
{
    if (m_heard || !m_starting)
        return;
    m_heard = true;
    m_silence.stop();
    if (m_wait.note == silenceNote())
        setNote({});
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
    m_wait.command = command;
    if (m_waiting)
        m_waiting->setCommand(command);
}

void Launcher::lineFromModem(const QByteArray &line, bool awaited)
{
    if (!m_starting || line.isEmpty())
        return;
    m_wait.lastLine = line;
    if (m_waiting)
        m_waiting->setLastLine(line);
    // Each set's modems refuse the other set's commands, and the wait for their OK would go
    // on for ever: a "#" modem the "+" ones of V.253, a V.253 modem the "#" ones.
    const QByteArray &command = m_wait.command;
    if (awaited || line.compare("ERROR", Qt::CaseInsensitive) != 0
        || command == CommandSetProbe::HashQuery || command == CommandSetProbe::ClassQuery
        || m_refusals.contains(command))
        return;
    const bool hashRefused = command.startsWith("AT#");
    if (!hashRefused && !command.startsWith("AT+"))
        return;
    m_refusals.insert(command);
    const CommandSet::Id other = hashRefused ? CommandSet::Id::V253 : CommandSet::Id::Hash;
    tell(tr("The modem refused %1 (it answered ERROR): it probably speaks %2. Use %3 "
            "starts again with those and remembers them; Choose port... and Detect asks the "
            "modem.")
                 .arg(QString::fromLatin1(command),
                      hashRefused ? tr("the V.253 command set") : tr("the # command set"),
                      hashRefused ? tr("V.253") : tr("the # commands")));
    m_wait.offer = other;
    if (m_waiting)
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
    Messages::fatal(m_running ? m_form.get() : nullptr, tr("Varnel"),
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
    printError(text);
    setNote(text);
    showWaiting();
}

void Launcher::setNote(const QString &text)
{
    m_wait.note = text;
    if (m_waiting)
        m_waiting->setNote(text);
}

void Launcher::showWaiting() { waitingWindow().show(); }

WaitingWindow &Launcher::waitingWindow()
{
    if (m_waiting)
        return *m_waiting;
    m_waiting = std::make_unique<WaitingWindow>();
    connect(m_waiting.get(), &WaitingWindow::quitRequested, this,
            [this] { stop(hasFailed() ? 1 : 0); });
    connect(m_waiting.get(), &WaitingWindow::chooseRequested, this, &Launcher::openChooser);
    // Queued: the start-up begins again, and a new start-up must not run inside a click.
    connect(m_waiting.get(), &WaitingWindow::retryRequested, this, &Launcher::retry,
            Qt::QueuedConnection);
    connect(m_waiting.get(), &WaitingWindow::commandSetRequested, this, &Launcher::useCommandSet,
            Qt::QueuedConnection);
    m_waiting->waitOn(m_portName);
    m_waiting->setCommand(m_wait.command);
    m_waiting->setLastLine(m_wait.lastLine);
    m_waiting->setNote(m_wait.note);
    m_waiting->offerCommandSet(m_wait.offer);
    if (hasFailed())
        m_waiting->showFailure(m_wait.failure);
    return *m_waiting;
}
