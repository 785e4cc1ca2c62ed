#include "commandline.h"

#include <modem/serialport.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

CommandLine parseCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
            "main",
            "Telephone assistant for a Hayes voice modem: phone book, dialling, "
            "answering, caller identification and remote keypad entry."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(
            QStringLiteral("port"),
            QCoreApplication::translate("main", "The modem's serial device (default: %1).")
                    .arg(SerialPort::defaultPortName()),
            QStringLiteral("device"), SerialPort::defaultPortName());
    const QCommandLineOption listPorts(
            QStringLiteral("list-ports"),
            QCoreApplication::translate("main",
                                        "List the serial ports found, one a line, and exit."));
    const QCommandLineOption simulate(
            QStringLiteral("simulate"),
            QCoreApplication::translate(
                    "main",
                    "Run on a simulated modem instead of a serial port: calls ring now and "
                    "then, and the caller of an answered call types a phone book entry."));
    const QCommandLineOption trace(
            QStringLiteral("trace"),
            QCoreApplication::translate(
                    "main",
                    "Write every byte exchanged with the modem, with the time, to standard "
                    "error: '->' to the modem, '<-' from it, control bytes as <CR>, <LF>, "
                    "<DLE> or in hex."));
    const QCommandLineOption traceFile(
            QStringLiteral("trace-file"),
            QCoreApplication::translate("main",
                                        "Write that trace to <file> instead (emptied first)."),
            QStringLiteral("file"));
    const QCommandLineOption noNotify(
            QStringLiteral("no-notify"),
            QCoreApplication::translate("main", "Show no desktop notification for inbound calls."));
    parser.addOptions({port, listPorts, simulate, trace, traceFile, noNotify});
    parser.process(app);

    if (parser.isSet(simulate) && parser.isSet(port)) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                             "main", "--simulate and --port exclude each other: choose one.")));
        std::exit(1);
    }

    CommandLine options;
    options.portName = parser.value(port);
    options.listPorts = parser.isSet(listPorts);
    options.simulate = parser.isSet(simulate);
    options.traceFile = parser.value(traceFile);
    options.trace = parser.isSet(trace) || parser.isSet(traceFile);
    options.notify = !parser.isSet(noNotify);
    return options;
}

bool needsNoWindow(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        // "--port -v" names a port; it asks for no version.
        if (std::strcmp(argv[i], "--port") == 0 || std::strcmp(argv[i], "--trace-file") == 0) {
            ++i;
            continue;
        }
        for (const char *option :
             {"-h", "--help", "--help-all", "-v", "--version", "--list-ports"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}
