/*
 * Turns the command line into a running simulated modem and keeps it running until SIGINT or
 * SIGTERM. Options builds every option with its default. After parser.process, readSettings and
 * readScript check the values; on a bad value they print one line to standard error and return
 * nothing. main then configures a ModemSimulator, attaches a DemoModem for --demo or a
 * CallerScript for --calls, starts the modem and prints its port. Settings errors and startup
 * failures exit with 1, script errors with 2, and a normal stop with 0.
 */
#include "callerscript.h"
#include "demomodem.h"
#include "modemsimulator.h"

#include <common/stopsignals.h>
#include <modem/commandset.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
// Accepts the option only when its text parses as a double no smaller than minimum. An option that
// was not given yields its parser default, so options without a default must not come here. The
// error names the option's first name, e.g. "--ring-every needs a number of at least 1000".
std::optional<double> numberOption(const QCommandLineParser &parser,
                                   const QCommandLineOption &option, double minimum)
{
    bool ok = false;
    const double value = parser.value(option).toDouble(&ok);
    // !ok catches text that is not a number; with minimum 0, "--pace -1" is refused while "--pace
    // 0" passes.
    if (!ok || value < minimum) {
        std::fprintf(stderr, "varnel-modem-sim: --%s needs a number of at least %g\n",
                     qPrintable(option.names().constFirst()), minimum);
        return std::nullopt;
    }
    return value;
}

// A wait of the simulated line in milliseconds; the description names its default as %1.
QCommandLineOption demoWait(const QString &name, const QString &description, int defaultMs)
{
    // The default is stored as text, so parser.value() returns it when the option is absent; e.g.
    // defaultMs 5000 gives the default "5000", and the help shows 5000 in place of %1.
    return {name, description.arg(defaultMs), QStringLiteral("ms"), QString::number(defaultMs)};
}

// The command line the simulator understands.
struct Options
{
    // Options without a value name are flags; they are only ever tested with parser.isSet().
    QCommandLineOption noEcho {QStringLiteral("no-echo"),
                               QStringLiteral("Start with command echo off (ATE0).")};
    // The parser takes any text here; readSettings checks it against CommandSet::names().
    QCommandLineOption commandSet {
            QStringLiteral("command-set"),
            QStringLiteral("The commands the modem knows: hash (AT#CID=1, AT#CLS=8, AT#VLS=5, "
                           "as older voice chips; the default) or v253 (AT+VCID=1, "
                           "AT+FCLASS=8, AT+VLS=1, answering every # command with ERROR and "
                           "framing each key of the caller between DTMF marks, with silence "
                           "reports between the keys, as current voice modems)."),
            QStringLiteral("set"), QStringLiteral("hash")};
    QCommandLineOption silent {
            QStringLiteral("silent"),
            QStringLiteral("Answer nothing at all, not even the echo: a port with no modem "
                           "behind it.")};
    QCommandLineOption replyDelay {
            QStringLiteral("reply-delay"),
            QStringLiteral("Answer every command this long after it came, echoing it at once, "
                           "as a slow modem (default 0: at once; not with --demo, which has "
                           "its own delay)."),
            QStringLiteral("ms"), QStringLiteral("0")};
    QCommandLineOption cidFormat {
            QStringLiteral("cid-format"),
            QStringLiteral("How calls report the caller (with --demo and --calls): spaced (lines "
                           "such as NMBR = 0401234567 after the first RING; the default), compact "
                           "(NMBR=0401234567), name-first (spaced, NAME before NMBR), before-ring "
                           "(spaced, all before the first RING) or none (RINGs only). Each call "
                           "sends DATE, TIME and NMBR lines, and NAME where the caller has one "
                           "(the demo's callers)."),
            QStringLiteral("format"), QStringLiteral("spaced")};
    QCommandLineOption countryNeeded {
            QStringLiteral("country-needed"),
            QStringLiteral("Send no caller identification, only RINGs, until the modem is told "
                           "its country with AT+GCI=<code>, as USB modems set for another "
                           "country.")};
    QCommandLineOption greetingOut {
            QStringLiteral("greeting-out"),
            QStringLiteral("With --command-set v253: write each greeting the program sends after "
                           "AT+VTX to <file>, de-framed (8000 Hz, 8-bit unsigned samples)."),
            QStringLiteral("file")};
    // This is read in main, not readSettings, and goes to modem.voice() once the modem exists.
    QCommandLineOption messageSeconds {
            QStringLiteral("message-seconds"),
            QStringLiteral("With --command-set v253: the length of the caller's message sent "
                           "after AT+VRX, before a key, the report of silence and silence "
                           "(default %1).")
                    .arg(SimVoice::DefaultMessageSeconds),
            QStringLiteral("seconds"), QString::number(SimVoice::DefaultMessageSeconds)};
    QCommandLineOption messageEnd {
            QStringLiteral("message-end"),
            QStringLiteral("With --command-set v253: what the modem reports after the "
                           "caller's message and key: %1 (default silence; none: nothing, "
                           "until the program stops the recording).")
                    .arg(SimVoice::messageEndNames().join(QStringLiteral(", "))),
            QStringLiteral("report"), QStringLiteral("silence")};
    QCommandLineOption demo {
            QStringLiteral("demo"),
            QStringLiteral("A modem on a telephone line: replies after a short delay, calls "
                           "ring now and then with caller identification, and the caller of "
                           "an answered call types an entry for the phone book.")};
    // The defaults come from a default-constructed DemoModem::Timing, so the help text and the
    // parser default agree with the demo's own timing.
    QCommandLineOption firstRing = demoWait(
            QStringLiteral("first-ring"),
            QStringLiteral("Demo: the first call rings this long after caller identification "
                           "is switched on (default %1)."),
            DemoModem::Timing().firstRingMs);
    QCommandLineOption ringEvery = demoWait(
            QStringLiteral("ring-every"),
            QStringLiteral("Demo: the wait from the end of one call to the start of the next, "
                           "on average; each wait varies by a quarter either way (default "
                           "%1). A call rings for 20 s (at --pace 1) unless answered, so "
                           "unanswered calls start this much plus 20 s apart: 54 to 76 s by "
                           "default."),
            DemoModem::Timing().ringEveryMs);
    // This option has no default; readScript reads the file only when it is set.
    QCommandLineOption calls {
            QStringLiteral("calls"),
            QStringLiteral("Callers who ring in turn once caller identification is switched on, "
                           "one a line of the file as number[,rings][,delay]: number as the "
                           "modem reports it (digits, + - . ( ) and spaces), - for a call "
                           "without caller identification, P for a private caller, O for an "
                           "unavailable number; rings in all (default %1); delay in ms from the "
                           "end of the previous call, or from caller identification switched "
                           "on, to the first RING (default %2). Empty lines and lines starting "
                           "with # are skipped. ATA answers a ringing call, ATH1 drops the "
                           "caller; the next call waits for ATH. Not with --demo.")
                    .arg(CallerScript::DefaultRings)
                    .arg(CallerScript::DefaultDelayMs),
            QStringLiteral("file")};
    QCommandLineOption ringCadence = demoWait(
            QStringLiteral("ring-cadence"),
            QStringLiteral("With --calls: the time from one RING to the next, and from the last "
                           "RING to the caller giving up (default %1)."),
            CallerScript::DefaultRingCadenceMs);
    QCommandLineOption pace {
            QStringLiteral("pace"),
            QStringLiteral("Demo: scales the reply delay, the rings of a call and the caller's "
                           "key presses; 0.1 is ten times faster (default 1)."),
            QStringLiteral("factor"), QStringLiteral("1")};
};

// What the simulator is asked to be, read from the command line; nothing when an option is
// wrong (and said so).
struct Settings
{
    CommandSet::Id set;
    // The inverse of --no-echo, so echo is on unless that flag is given.
    bool echo;
    bool silent;
    // Truncated from the parsed double, e.g. --reply-delay 250.7 gives 250.
    int replyDelayMs;
    ModemSimulator::CallerIdFormat cidFormat;
    bool demo;
    // Filled even without --demo, but only handed on when a DemoModem is made.
    DemoModem::Timing timing;
};

// The callers of --calls, read before the modem starts; nothing when the options or the file
// are wrong (and said so).
struct Script
{
    QList<CallerScript::Call> calls;
    // Kept when --calls is absent, when main makes no CallerScript at all.
    int ringCadenceMs = CallerScript::DefaultRingCadenceMs;
};

// Names are checked first, command set before caller-id format, and each stops at its own error.
// The four numbers are all read before any is tested, so every wrong number prints its own line
// before nullopt. Millisecond values are truncated by int(), e.g. --first-ring 1500.9 gives 1500.
std::optional<Settings> readSettings(const QCommandLineParser &parser, const Options &options)
{
    const auto set = CommandSet::idFromName(parser.value(options.commandSet));
    if (!set) {
        std::fprintf(stderr, "varnel-modem-sim: --command-set is one of: %s\n",
                     qPrintable(CommandSet::names().join(QStringLiteral(", "))));
        return std::nullopt;
    }
    const auto cidFormat = ModemSimulator::callerIdFormatFromName(parser.value(options.cidFormat));
    if (!cidFormat) {
        std::fprintf(stderr, "varnel-modem-sim: --cid-format is one of: %s\n",
                     qPrintable(ModemSimulator::callerIdFormatNames().join(QStringLiteral(", "))));
        return std::nullopt;
    }
    const auto first = numberOption(parser, options.firstRing, 0);
    // --ring-every must be at least 1000 ms; the other three only need to be non-negative.
    const auto every = numberOption(parser, options.ringEvery, 1000);
    const auto factor = numberOption(parser, options.pace, 0);
    const auto delay = numberOption(parser, options.replyDelay, 0);
    if (!first || !every || !factor || !delay)
        return std::nullopt;
    DemoModem::Timing timing;
    timing.firstRingMs = int(*first);
    timing.ringEveryMs = int(*every);
    timing.pace = *factor;
    return Settings {*set,
                     !parser.isSet(options.noEcho),
                     parser.isSet(options.silent),
                     int(*delay),
                     *cidFormat,
                     parser.isSet(options.demo),
                     timing};
}

// --ring-cadence without --calls is refused. isSet is true only when the option is given, so its
// default alone never triggers this.
std::optional<Script> readScript(const QCommandLineParser &parser, const Options &options)
{
    if (!parser.isSet(options.calls)) {
        if (parser.isSet(options.ringCadence)) {
            std::fprintf(stderr, "varnel-modem-sim: --ring-cadence needs --calls\n");
            return std::nullopt;
        }
        return Script {};
    }
    // The demo's callers and the script's would ring over each other.
    if (parser.isSet(options.demo)) {
        std::fprintf(stderr, "varnel-modem-sim: --calls and --demo exclude each other\n");
        return std::nullopt;
    }
    // The cadence must be at least 1 ms; it is truncated to int when the Script is built.
    const auto cadence = numberOption(parser, options.ringCadence, 1);
    if (!cadence)
        return std::nullopt;
    // CallerScript::read takes the file path; any non-empty error string rejects the whole script.
    const CallerScript::Parsed parsed = CallerScript::read(parser.value(options.calls));
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(parsed.error));
        return std::nullopt;
    }
    return Script {parsed.calls, int(*cadence)};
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
    const Options options;
    parser.addOptions({options.noEcho, options.commandSet, options.silent, options.replyDelay,
                       options.demo, options.firstRing, options.ringEvery, options.pace,
                       options.calls, options.ringCadence, options.cidFormat,
                       options.countryNeeded, options.greetingOut, options.messageSeconds,
                       options.messageEnd});
    // process() handles --help and --version itself and ends the program on an unknown option, so
    // the checks below only see parsed options.
    parser.process(app);
    const std::optional<Settings> settings = readSettings(parser, options);
    if (!settings)
        return 1;
    const std::optional<Script> script = readScript(parser, options);
    // Exit code 2 sets a bad script apart from the settings and startup errors that exit with 1.
    if (!script)
        return 2;
    // A dropped caller is reported on standard error, which varnel --simulate shows;
    // QT_LOGGING_RULES still overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("varnel.sim.info=true"));

    // The handler is installed before any pseudo-terminal exists; if it cannot be, the program
    // exits with 1 and opens nothing.
    StopSignals stop;
    if (!stop.install()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(stop.errorString()));
        return 1;
    }
    // quit makes app.exec() return, so main returns 0 and the modem's destructor unplugs it.
    QObject::connect(&stop, &StopSignals::stopRequested, &app, &QCoreApplication::quit);

    // Every setting is applied before start(), so the program never sees the port in its default
    // state.
    ModemSimulator modem;
    modem.setCommandSet(settings->set);
    modem.setEcho(settings->echo);
    modem.setSilent(settings->silent);
    modem.setReplyDelay(settings->replyDelayMs);
    modem.setCallerIdFormat(settings->cidFormat);
    modem.setCountryNeeded(parser.isSet(options.countryNeeded));
    // A bad --message-seconds is found only here, after the stop handler is installed, and still
    // exits with 1.
    const auto messageSeconds = numberOption(parser, options.messageSeconds, 0);
    if (!messageSeconds)
        return 1;
    modem.voice().setMessageSeconds(*messageSeconds);
    modem.voice().setGreetingOut(parser.value(options.greetingOut));
    // messageEndFromName returns nothing for a name outside messageEndNames(), and the error lists
    // those names.
    const auto messageEnd = SimVoice::messageEndFromName(parser.value(options.messageEnd));
    if (!messageEnd) {
        std::fprintf(stderr, "varnel-modem-sim: --message-end takes %s\n",
                     qPrintable(SimVoice::messageEndNames().join(QStringLiteral(", "))));
        return 1;
    }
    modem.voice().setMessageEnd(*messageEnd);
    // line and callers are declared after modem, so they are destroyed before the modem they are
    // given at construction.
    std::unique_ptr<DemoModem> line;
    if (settings->demo)
        line = std::make_unique<DemoModem>(modem, settings->timing);
    std::unique_ptr<CallerScript> callers;
    if (parser.isSet(options.calls)) {
        // readScript has already refused --calls together with --demo, so at most one of line and
        // callers exists.
        callers = std::make_unique<CallerScript>(modem, script->calls);
        callers->setRingCadence(script->ringCadenceMs);
        // Armed before start(); the help text says the first call waits until caller
        // identification is switched on.
        callers->startWhenCallerIdOn();
    }
    // On failure, errorString() names the failing system call and its error, e.g. "openpty: "
    // followed by the system's message.
    if (!modem.start()) {
        std::fprintf(stderr, "varnel-modem-sim: %s\n", qPrintable(modem.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(modem.portName()));
    // Standard output is fully buffered when it is a pipe, so without this flush a script reading
    // the port would wait until exit.
    std::fflush(stdout);

    // Runs until a stop signal calls quit; all modem, demo and script activity happens inside this
    // loop.
    app.exec();
    return 0;
}
