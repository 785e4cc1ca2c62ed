/*
 * Builds the program's options with Qt's command-line parser: a description, --help, --version,
 * --port taking a device, and --list-ports. It then copies the two chosen values into a
 * CommandLine for the caller.
 */
#include "commandline.h"

#include <modem/serialport.h>

#include <QCommandLineParser>
#include <QCoreApplication>

CommandLine parseCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
            "main",
            "Telephone assistant for a Hayes voice modem: phone book, dialling, "
            "answering, caller identification and remote keypad entry."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The option takes a value named device and has SerialPort::defaultPortName() as its default,
    // so parser.value(port) gives that default when --port is not given.
    const QCommandLineOption port(
            QStringLiteral("port"),
            QCoreApplication::translate("main", "The modem's serial device (default: %1).")
                    .arg(SerialPort::defaultPortName()),
            QStringLiteral("device"), SerialPort::defaultPortName());
    const QCommandLineOption listPorts(
            QStringLiteral("list-ports"),
            QCoreApplication::translate("main",
                                        "List the serial ports found, one a line, and exit."));
    parser.addOption(port);
    parser.addOption(listPorts);
    // Must follow both addOption calls: only options registered before processing can be read back
    // with value() and isSet().
    parser.process(app);

    CommandLine options;
    options.portName = parser.value(port);
    options.listPorts = parser.isSet(listPorts);
    return options;
}
