#pragma once

#include <modem/serialport.h>

#include <QString>

// Why a serial port could not be opened, in words that say what to do next, rather than
// the bare system text ("Permission error while locking the device").
namespace OpenFailure {

// Why serialPort's last open() failed.
QString explain(const SerialPort &serialPort);

} // namespace OpenFailure
