#include "demomodem.h"
#include "modemsimulator.h"

#include <common/stopsignals.h>
#include <modem/commandset.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
std::optional<double> numberOption(const QCommandLineParser &parser,
                                   const QCommandLineOption &option, double minimum)
{
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    if (!ok || value < minimum) {
        std::fprintf(stderr, "varnel-modem-sim: --%s needs a number of at least %g\n",
                     qPrintable(option.names().constFirst()), minimum);
        return std::nullopt;
    }
    return value;
}
} // namespace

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
    const QCommandLineOption commandSet(
            QStringLiteral("command-set"),
            QStringLiteral("The commands the modem knows: hash (AT#CID=1, AT#CLS=8, AT#VLS=5, "
                           "as older voice chips; the default) or v253 (AT+VCID=1, "
                           "AT+FCLASS=8, AT+VLS=1, answering every # command with ERROR and "
                           "framing each key of the caller between DTMF marks, with silence "
                           "reports between the keys, as current voice modems)."),
            QStringLiteral("set"), QStringLiteral("hash"));
    const QCommandLineOption silent(
            QStringLiteral("silent"),
            QStringLiteral("Answer nothing at all, not even the echo: a port with no modem "
                           "behind it."));
    const QCommandLineOption replyDelay(
            QStringLiteral("reply-delay"),
            QStringLiteral("Answer every command this long after it came, echoing it at once, "
                           "as a slow modem (default 0: at once; not with --demo, which has "
                           "its own delay)."),
            QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption demo(
            QStringLiteral("demo"),
            QStringLiteral("A modem on a telephone line: replies after a short delay, calls "
                           "ring now and then with caller identification, and the caller of "
                           "an answered call types an entry for the phone book."));
    const DemoModem::Timing defaults;
    const QCommandLineOption firstRing(
            QStringLiteral("first-ring"),
            QStringLiteral("Demo: the first call rings this long after caller identification "
                           "is switched on (default %1).")
                    .arg(defaults.firstRingMs),
            QStringLiteral("ms"), QString::number(defaults.firstRingMs));
    const QCommandLineOption ringEvery(
            QStringLiteral("ring-every"),
            QStringLiteral("Demo: the wait from the end of one call to the start of the next, "
                           "on average; each wait varies by a quarter either way (default "
                           "%1). A call rings for 20 s (at --pace 1) unless answered, so "
                           "unanswered calls start this much plus 20 s apart: 54 to 76 s by "
                           "default.")
                    .arg(defaults.ringEveryMs),
            QStringLiteral("ms"), QString::number(defaults.ringEveryMs));
    const QCommandLineOption pace(
            QStringLiteral("pace"),
            QStringLiteral("Demo: scales the reply delay, the rings of a call and the caller's "
                           "key presses; 0.1 is ten times faster (default 1)."),
            QStringLiteral("factor"), QStringLiteral("1"));
    parser.addOptions({noEcho, commandSet, silent, replyDelay, demo, firstRing, ringEvery, pace});
    parser.process(app);

    const auto set = CommandSet::idFromName(parser.value(commandSet));
    if (!set) {
        std::fprintf(stderr, "varnel-modem-sim: --command-set is one of: %s\n",
                     qPrintable(CommandSet::names().join(QStringLiteral(", "))));
        return 1;
    }

    DemoModem::Timing timing;
    const auto first = numberOption(parser, firstRing, 0);
    const auto every = numberOption(parser, ringEvery, 1000);
    const auto factor = numberOption(parser, pace, 0);
    const auto delay = numberOption(parser, replyDelay, 0);
    if (!first || !every || !factor || !delay)
        return 1;
    timing.firstRingMs = int(*first);
    timing.ringEveryMs = int(*every);
    timing.pace = *factor;

    StopSignals stop;
    if (!stop.install()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(stop.errorString()));
        return 1;
    }
    QObject::connect(&stop, &StopSignals::stopRequested, &app, &QCoreApplication::quit);

    ModemSimulator modem;
    modem.setCommandSet(*set);
    modem.setEcho(!parser.isSet(noEcho));
    modem.setSilent(parser.isSet(silent));
    modem.setReplyDelay(int(*delay));
    std::unique_ptr<DemoModem> line;
    if (parser.isSet(demo))
        line = std::make_unique<DemoModem>(modem, timing);
    if (!modem.start()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(modem.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(modem.portName()));
    std::fflush(stdout);

    app.exec();
    return 0;
}
