#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>

// Why a serial port could not be opened, in words that say what to do next, rather than
// the bare system text ("Permission error while locking the device").
namespace OpenFailure {

QString explain(const QString &portName, QSerialPort::SerialPortError error,
                const QString &systemText);

// The program that holds the port's lock file, as "name (process 123)"; empty when no lock
// file names a running process.
QString lockHolder(const QString &portName, const QStringList &lockFolders = {});

} // namespace OpenFailure
