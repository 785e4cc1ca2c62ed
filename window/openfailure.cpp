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

QString explain(const SerialPort &serialPort)
{
    const QString portName = serialPort.portName();
    const QSerialPort::SerialPortError error = serialPort.error();
    const QString systemText = serialPort.errorString();
    const PortLock &lock = serialPort.lock();
    const QString port = QDir::toNativeSeparators(portName);
    const QString cannot = tr("Cannot open the modem port %1: %2.").arg(port, systemText);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tr("There is no device %1. If the modem is unplugged, plug it in and press "
                  "Retry; else choose the port your modem is on (Choose port..., or --port).")
                .arg(port);
    case QSerialPort::PermissionError:
        if (lock.state == PortLock::State::Held)
            return tr("The modem port %1 is in use by another program: %2. Close it, or "
                      "choose another port.")
                    .arg(port, lock.describe());
        if (lock.state == PortLock::State::StaleStuck)
            return tr("The modem port %1 has a stale lock file, %2: the process %3 that made "
                      "it no longer runs, and Varnel may not remove the file. Remove it (sudo "
                      "rm %2), then press Retry.")
                    .arg(port, QDir::toNativeSeparators(lock.path))
                    .arg(lock.pid);
        if (deniedToUs(portName))
            return cannot + u' '
                    + tr("Your user may not use serial ports: add it to the dialout group "
                         "(sudo adduser $USER dialout), then log out and in again.");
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
