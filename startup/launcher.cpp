#include "launcher.h"

#include "signalwatcher.h"
#include "simulatorprocess.h"

#include <modem/modemtrace.h>
#include <modem/serialport.h>
#include <window/form1.h>
#include <window/messages.h>
#include <window/shownreporter.h>

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <QWidget>

#include <memory>

namespace {
// --help, --version and --list-ports answer on a terminal without a display.
std::unique_ptr<QCoreApplication> createApplication(int &argc, char *argv[])
{
    if (needsNoWindow(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}
} // namespace

int Launcher::main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("varnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    const std::unique_ptr<QCoreApplication> app = createApplication(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));

    const CommandLine options = parseCommandLine(*app);
    if (options.listPorts) {
        QTextStream out(stdout);
        for (const QString &name : SerialPort::availablePorts())
            out << name << '\n';
        return 0;
    }
    Launcher launcher(options);
    return launcher.exec();
}

Launcher::Launcher(const CommandLine &options)
    : m_options(options)
{ }

int Launcher::exec()
{
    // Declared before the window, so the simulated modem outlives the port open on it.
    SimulatorProcess simulator;
    Form1 form;
    form.setNotifications(m_options.notify);
    bool stopping = false;
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::caught, &form, [&] {
        stopping = true;
        form.ShutDown();
        simulator.stop();
        // A message box up at the time runs an event loop of its own.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        QApplication::exit(0);
    });
    QObject::connect(&form, &Form1::portFailed, &form, [&form](const QString &reason) {
        form.ShutDown();
        Messages::fatal(&form, QObject::tr("Modem lost"),
                        QObject::tr("The modem port %1 failed: %2")
                                .arg(form.serialPort().portName(), reason));
        QApplication::exit(1);
    });

    ModemTrace trace;
    if (m_options.trace) {
        const bool opened = m_options.traceFile.isEmpty() ? trace.openStandardError()
                                                          : trace.openFile(m_options.traceFile);
        if (!opened) {
            Messages::fatal(nullptr, QObject::tr("Varnel"),
                            QObject::tr("Cannot write the trace to %1: %2")
                                    .arg(QDir::toNativeSeparators(m_options.traceFile),
                                         trace.errorString()));
            return 1;
        }
        trace.attach(form.serialPort());
    }

    QString portName = m_options.portName;
    if (m_options.simulate) {
        if (!simulator.start({QStringLiteral("--demo")})) {
            if (stopping)
                return 0;
            Messages::fatal(nullptr, QObject::tr("Varnel"), simulator.errorString());
            return 1;
        }
        portName = simulator.portName();
    }

    switch (form.StartUp(portName)) {
    case Form1::StartResult::Ready:
        break;
    case Form1::StartResult::PortFailed:
        Messages::fatal(nullptr, QObject::tr("Varnel"), form.startError());
        return 1;
    case Form1::StartResult::Abandoned:
        return 0;
    }
    ShownReporter::watchIfAsked(&form);
    form.show();
    return QCoreApplication::exec();
}
