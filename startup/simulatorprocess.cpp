#include "simulatorprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_LINUX
#    include <csignal>
#    include <sys/prctl.h>
#endif

namespace {
const QString ExecutableName = QStringLiteral("varnel-modem-sim");
// A simulator that has not named its port by then never will.
constexpr int StartTimeoutMs = 10000;
} // namespace

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Should the program die without running its destructors, the child goes with it
    // instead of holding its pseudo-terminal forever.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimulatorProcess::readPortName);
    connect(&m_process, &QProcess::finished, this, &SimulatorProcess::startEnded);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit startEnded();
    });
}

SimulatorProcess::~SimulatorProcess() { stop(); }

QString SimulatorProcess::findExecutable()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList candidates = {
            programDir.filePath(ExecutableName),
            programDir.filePath(QStringLiteral(VARNEL_LIBEXEC_FROM_BIN "/") + ExecutableName),
    };
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

bool SimulatorProcess::start(const QStringList &arguments)
{
    m_portName.clear();
    m_error.clear();
    const QString program = findExecutable();
    if (program.isEmpty()) {
        m_error = tr("The modem simulator %1 was not found next to %2 or in %3.")
                          .arg(ExecutableName,
                               QDir::toNativeSeparators(QCoreApplication::applicationDirPath()),
                               QDir::toNativeSeparators(QDir::cleanPath(
                                       QCoreApplication::applicationDirPath()
                                       + QStringLiteral("/" VARNEL_LIBEXEC_FROM_BIN))));
        return false;
    }

    // Waiting here, before the window exists, for the one line the simulator prints when
    // its port can be opened; the event loop keeps serving signals meanwhile.
    QEventLoop loop;
    connect(this, &SimulatorProcess::startEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(StartTimeoutMs, &loop, &QEventLoop::quit);
    m_process.start(program, arguments);
    if (m_portName.isEmpty() && m_process.state() != QProcess::NotRunning)
        loop.exec();

    if (!m_portName.isEmpty())
        return true;
    if (m_process.error() == QProcess::FailedToStart)
        m_error = tr("The modem simulator %1 could not be started: %2")
                          .arg(program, m_process.errorString());
    else if (m_process.state() == QProcess::NotRunning)
        m_error = tr("The modem simulator %1 ended before naming its port.").arg(program);
    else
        m_error = tr("The modem simulator %1 did not name its port.").arg(program);
    stop();
    return false;
}

void SimulatorProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        emit startEnded();
        return;
    }
    // The simulator ends on SIGTERM once its event loop sees it.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    emit startEnded();
}

void SimulatorProcess::readPortName()
{
    if (!m_portName.isEmpty() || !m_process.canReadLine())
        return;
    m_portName = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    emit startEnded();
}
