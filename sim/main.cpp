#include "modemsimulator.h"
#include "stopsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Runs the simulated modem until SIGINT or SIGTERM. The one line on standard output is the
// port to open, so a script can read it and point the program there.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-modem-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("A Hayes voice modem on a pseudo-terminal; prints the port to open."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption noEcho(QStringLiteral("no-echo"),
                                    QStringLiteral("Start with command echo off (ATE0)."));
    parser.addOption(noEcho);
    parser.process(app);

    StopSignals stop;
    if (!stop.install()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(stop.errorString()));
        return 1;
    }
    QObject::connect(&stop, &StopSignals::stopRequested, &app, &QCoreApplication::quit);

    ModemSimulator modem;
    modem.setEcho(!parser.isSet(noEcho));
    if (!modem.start()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(modem.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(modem.portName()));
    std::fflush(stdout);

    app.exec();
    return 0;
}
