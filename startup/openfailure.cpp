#include "openfailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#    include <cerrno>
#    include <unistd.h>
#endif

namespace OpenFailure {
namespace {
    QString tr(const char *text) { return QCoreApplication::translate("OpenFailure", text); }

    // Where QSerialPort (and the UUCP tools before it) put their LCK.. files.
    const QStringList LockFolders = {
            QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
    };

    // "/dev/ttyACM0" locks as "LCK..ttyACM0", "/dev/pts/3" as "LCK..pts_3".
    QString lockFileName(const QString &portName)
    {
        QString name = portName.startsWith(u"/dev/") ? portName.mid(5) : portName;
        name.replace(u'/', u'_');
        return QStringLiteral("LCK..") + name;
    }

    bool deniedToUs(const QString &portName)
    {
#ifdef Q_OS_UNIX
        return ::access(QFile::encodeName(portName).constData(), R_OK | W_OK) != 0
                && errno == EACCES;
#else
        Q_UNUSED(portName);
        return false;
#endif
    }
} // namespace

QString lockHolder(const QString &portName, const QStringList &lockFolders)
{
    const QString fileName = lockFileName(portName);
    for (const QString &folder : lockFolders.isEmpty() ? LockFolders : lockFolders) {
        QFile lock(QDir(folder).filePath(fileName));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        // QLockFile writes the process id on the first line; UUCP tools write it alone,
        // padded with spaces.
        bool isNumber = false;
        const qint64 pid = lock.readLine(32).trimmed().toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // no longer running: a stale lock does not keep anyone out
        const QString program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        return tr("%1 (process %2)").arg(program).arg(pid);
    }
    return {};
}

QString explain(const QString &portName, QSerialPort::SerialPortError error,
                const QString &systemText)
{
    const QString port = QDir::toNativeSeparators(portName);
    const QString cannot = tr("Cannot open the modem port %1: %2.").arg(port, systemText);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tr("There is no device %1. Choose the port your modem is on (Choose port..., or "
                  "--port); varnel --list-ports lists those found.")
                .arg(port);
    case QSerialPort::PermissionError:
        if (deniedToUs(portName))
            return cannot + u' '
                    + tr("Your user may not use serial ports: add it to the dialout group "
                         "(sudo adduser $USER dialout), then log out and in again.");
        if (const QString holder = lockHolder(portName); !holder.isEmpty())
            return tr("The modem port %1 is in use by another program: %2. Close it, or "
                      "choose another port.")
                    .arg(port, holder);
        return tr("The modem port %1 is in use by another program. Close it, or choose "
                  "another port.")
                .arg(port);
    case QSerialPort::UnsupportedOperationError:
        return tr("%1 is not a serial port (%2). Choose the port your modem is on.")
                .arg(port, systemText);
    default:
        return cannot;
    }
}

} // namespace OpenFailure
