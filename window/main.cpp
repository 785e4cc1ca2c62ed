#include "commandline.h"
#include "form1.h"
#include "messages.h"
#include "signalwatcher.h"

#include <modem/serialport.h>

#include <QApplication>
#include <QTextStream>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {
// For the start-up benchmark only (VARNEL_REPORT_SHOWN=1): prints the monotonic time once the
// window's first frame has been painted.
class ShownReporter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the children painted in the same pass count too.
            QMetaObject::invokeMethod(
                    this,
                    [] {
                        using namespace std::chrono;
                        const auto now = steady_clock::now().time_since_epoch();
                        std::printf(
                                "shown %lld\n",
                                static_cast<long long>(duration_cast<nanoseconds>(now).count()));
                        std::fflush(stdout);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Varnel"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("varnel"));

    const CommandLine options = parseCommandLine(app);
    if (options.listPorts) {
        QTextStream out(stdout);
        for (const QString &name : SerialPort::availablePorts())
            out << name << '\n';
        return 0;
    }

    Form1 form;
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::caught, &form, [&form] {
        form.ShutDown();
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

    switch (form.StartUp(options.portName)) {
    case Form1::StartResult::Ready:
        break;
    case Form1::StartResult::PortFailed:
        Messages::fatal(nullptr, QObject::tr("Varnel"), form.startError());
        return 1;
    case Form1::StartResult::Abandoned:
        return 0;
    }
    ShownReporter shownReporter;
    if (qEnvironmentVariableIntValue("VARNEL_REPORT_SHOWN"))
        form.installEventFilter(&shownReporter);
    form.show();
    return app.exec();
}
