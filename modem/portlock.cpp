#include "portlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#    include <cerrno>
#    include <csignal>
#endif

namespace {
QString tr(const char *text) { return QCoreApplication::translate("PortLock", text); }

bool isRunning(qint64 pid)
{
#ifdef Q_OS_UNIX
    // EPERM: it runs, as another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

PortLock lockIn(const QString &path)
{
    PortLock lock;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lock;
    const std::optional<qint64> pid = PortLock::pidOf(file.read(128));
    if (!pid)
        return lock; // neither form: left to the serial port's own locking
    lock.pid = *pid;
    lock.path = path;
    if (isRunning(*pid)) {
        lock.state = PortLock::State::Held;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
        if (comm.open(QIODevice::ReadOnly))
            lock.command = QString::fromLocal8Bit(comm.readAll()).trimmed();
        return lock;
    }
    file.close();
    lock.state = QFile::remove(path) ? PortLock::State::StaleRemoved : PortLock::State::StaleStuck;
    return lock;
}
} // namespace

QString PortLock::describe() const
{
    const QString file = QDir::toNativeSeparators(path);
    switch (state) {
    case State::Free:
        return {};
    case State::Held:
        return command.isEmpty() ? tr("process %1").arg(pid)
                                 : tr("%1 (process %2)").arg(command).arg(pid);
    case State::StaleRemoved:
        return tr("removed the stale lock file %1: its process %2 no longer runs")
                .arg(file)
                .arg(pid);
    case State::StaleStuck:
        return tr("the stale lock file %1 (its process %2 no longer runs) cannot be removed")
                .arg(file)
                .arg(pid);
    }
    return {};
}

PortLock PortLock::check(const QString &portName)
{
    QStringList names = {fileName(portName)};
    // A /dev/serial/by-id link is locked by others under the device it points to.
    if (const QString device = QFileInfo(portName).canonicalFilePath();
        !device.isEmpty() && !names.contains(fileName(device)))
        names << fileName(device);
    PortLock removed;
    for (const QString &folder : folders()) {
        for (const QString &name : names) {
            const PortLock lock = lockIn(QDir(folder).filePath(name));
            if (lock.state == State::Held || lock.state == State::StaleStuck)
                return lock;
            if (lock.state == State::StaleRemoved)
                removed = lock;
        }
    }
    return removed;
}

QStringList PortLock::folders()
{
    if (const QString chosen = qEnvironmentVariable("VARNEL_LOCK_DIR"); !chosen.isEmpty())
        return {chosen};
    QStringList found;
    QStringList seen;
    for (const QString &folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty() && !seen.contains(real)) {
            seen << real;
            found << folder;
        }
    }
    return found;
}

QString PortLock::fileName(const QString &portName)
{
    QString name = portName.startsWith(u"/dev/") ? portName.mid(5) : portName;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

std::optional<qint64> PortLock::pidOf(const QByteArray &content)
{
    // Binary: the four bytes of an int. No running process has a number whose four bytes
    // are all digits or spaces, so an ASCII "1234" is never taken for one.
    static constexpr auto isText = [](char c) { return (c >= '0' && c <= '9') || c == ' '; };
    if (content.size() == 4 && !std::all_of(content.begin(), content.end(), isText)) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
    }
    // ASCII: "     20901\n" (UUCP), "20901 minicom ana", or QLockFile's number on a line
    // of its own followed by the program and the host.
    const QByteArray first = content.trimmed().split('\n').value(0).simplified();
    bool ok = false;
    const qint64 pid = first.split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}
