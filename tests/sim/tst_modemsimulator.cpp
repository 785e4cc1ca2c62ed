/*
 * Qt Test cases that drive a ModemSimulator from the program's end of its pseudo-terminal, through
 * ProgramSide, and compare byte for byte what comes back. init starts a fresh simulator before
 * every test and cleanup deletes it, so settings such as echo, command set or held replies never
 * carry from one test to the next. Most tests set the simulator up first, then open the port,
 * write AT commands and check both the reply bytes and what the simulator logged through
 * received(), commands() and the commandReceived signal. Data-driven tests pair a _data function
 * that adds rows with a test that fetches the same columns by name. Some tests start the separate
 * simulator executable with QProcess instead, take the port path from its first line of output and
 * check how it exits.
 */
#include "programside.h"

#include <sim/modemsimulator.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
// The date and time are the simulator's clock: only that four digits came is compared.
QByteArray withoutClock(const QByteArray &bytes)
{
    // Built once and shared by every call. The first group keeps the label with its optional
    // spaces, so "DATE = 1234\r" becomes "DATE = ####\r" and "TIME=1234\r" becomes "TIME=####\r";
    // NMBR digits are left alone because no label matches them.
    static const QRegularExpression clock(QStringLiteral("((?:DATE|TIME) ?= ?)\\d{4}\r"));
    // The Latin-1 round trip maps each byte 0 to 255 to one character and back, so control bytes
    // around the masked digits come through unchanged.
    return QString::fromLatin1(bytes).replace(clock, QStringLiteral("\\1####\r")).toLatin1();
}
} // namespace

// One simulator per test function, made in init and released in cleanup; each test reaches the
// modem through its pseudo-terminal as a client program would.
class tst_ModemSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchange_data();
    void exchange();
    void commandSets_data();
    void commandSets();
    void keyPresses_data();
    void keyPresses();
    void silentModem();
    void callerIdFormats_data();
    void callerIdFormats();
    void countryNeeded_data();
    void countryNeeded();
    void simulatorProgram_data();
    void simulatorProgram();
    void demoAnswersNothingRinging_data();
    void demoAnswersNothingRinging();
    void simulatorRefusesBadOption_data();
    void simulatorRefusesBadOption();
    void holdAndRelease();
    void unanswered();
    void unsolicited();
    void largeSend();
    void programReopens();
    void unplug();
    void voiceGreetingKept();
    void voiceMessageUntilStopped();

private:
    // Owned here: set in init, deleted and reset to null in cleanup.
    ModemSimulator *m_sim = nullptr;
};

void tst_ModemSimulator::init()
{
    m_sim = new ModemSimulator;
    // If start fails, init fails and the test function is not run; errorString gives the reason in
    // the log.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY(m_sim->portName().startsWith(QLatin1StringView("/dev/")));
}

void tst_ModemSimulator::cleanup()
{
    delete m_sim;
    m_sim = nullptr;
}

void tst_ModemSimulator::exchange_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<QByteArray>>("commands");

    using L = QList<QByteArray>;
    // With echo on, the command and its carriage return come back before the reply: "ATZ\r" then
    // "\r\nOK\r\n".
    QTest::newRow("echo on") << true << L {"ATZ\r"} << QByteArray("ATZ\r\r\nOK\r\n") << L {"ATZ"};
    QTest::newRow("echo off") << false << L {"ATZ\r"} << QByteArray("\r\nOK\r\n") << L {"ATZ"};
    QTest::newRow("unknown") << false << L {"ATQX\r"} << QByteArray("\r\nERROR\r\n") << L {"ATQX"};
    QTest::newRow("answer") << false << L {"ATA\r"} << QByteArray("\r\nVCON\r\n") << L {"ATA"};
    QTest::newRow("dial") << false << L {"ATDT0401234H\r"} << QByteArray("\r\nOK\r\n")
                          << L {"ATDT0401234H"};
    QTest::newRow("lower case") << true << L {"at#vls=5\r"} << QByteArray("at#vls=5\r\r\nVCON\r\n")
                                << L {"at#vls=5"};
    QTest::newRow("split") << true << L {"AT", "#CI", "D=1", "\r"}
                           << QByteArray("AT#CID=1\r\r\nOK\r\n") << L {"AT#CID=1"};
    // The line feed after ATH is dropped rather than starting an empty third command, so exactly
    // two commands are logged and answered.
    QTest::newRow("two in one write, LF ignored")
            << false << L {"ATH\r\nAT#CLS=8\r"} << QByteArray("\r\nOK\r\n\r\nOK\r\n")
            << L {"ATH", "AT#CLS=8"};
    // ATE0 is still echoed because echo was on when it arrived; only the later ATZ goes unechoed.
    QTest::newRow("echo switched off")
            << true << L {"ATE0\r", "ATZ\r"} << QByteArray("ATE0\r\r\nOK\r\n\r\nOK\r\n")
            << L {"ATE0", "ATZ"};
    // The reverse: ate1 arrives with echo off and is not echoed, while the AT after it is.
    QTest::newRow("echo switched on") << false << L {"ate1\r", "AT\r"}
                                      << QByteArray("\r\nOK\r\nAT\r\r\nOK\r\n") << L {"ate1", "AT"};
}

void tst_ModemSimulator::exchange()
{
    QFETCH(bool, echo);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, expected);
    QFETCH(QList<QByteArray>, commands);

    // Set before the port is opened, so the first command already sees this echo setting.
    m_sim->setEcho(echo);
    QSignalSpy spy(m_sim, &ModemSimulator::commandReceived);
    QVERIFY(spy.isValid());
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());

    QByteArray written;
    for (const QByteArray &bytes : writes) {
        QVERIFY(program.write(bytes));
        written += bytes;
        // Each write is taken before the next goes out, so the pieces really arrive apart.
        QTRY_COMPARE(m_sim->received(), written);
    }
    // Exactly expected.size() bytes are compared, so a reply longer or shorter than the row's
    // would show here or in a later test's read.
    QCOMPARE(program.readFor(expected.size()), expected);
    QCOMPARE(m_sim->commands(), commands);
    // One signal per logged command, and the signal's argument is the bare command without its
    // carriage return.
    QCOMPARE(spy.count(), commands.size());
    QCOMPARE(spy.last().at(0).toByteArray(), commands.last());
}

void tst_ModemSimulator::commandSets_data()
{
    QTest::addColumn<CommandSet::Id>("set");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");

    const auto hash = CommandSet::Id::Hash;
    const auto v253 = CommandSet::Id::V253;
    const QByteArray ok = "\r\nOK\r\n";
    const QByteArray error = "\r\nERROR\r\n";
    const QByteArray vcon = "\r\nVCON\r\n";
    QTest::newRow("hash: caller id") << hash << QByteArray("AT#CID=1") << ok;
    // In the Hash set class 8 is listed by #CLS but left out of +FCLASS=? in the next row.
    QTest::newRow("hash: classes") << hash << QByteArray("AT#CLS=?") << "\r\n0,1,2,8\r\n" + ok;
    QTest::newRow("hash: +FCLASS has no voice")
            << hash << QByteArray("AT+FCLASS=?") << "\r\n0,1,2\r\n" + ok;
    QTest::newRow("hash: no V.253 caller id") << hash << QByteArray("AT+VCID=1") << error;
    QTest::newRow("hash: no V.253 line") << hash << QByteArray("AT+VLS=1") << error;
    QTest::newRow("v253: caller id") << v253 << QByteArray("AT+VCID=1") << ok;
    QTest::newRow("v253: voice class") << v253 << QByteArray("AT+FCLASS=8") << ok;
    QTest::newRow("v253: answer") << v253 << QByteArray("ATA") << vcon;
    QTest::newRow("v253: line") << v253 << QByteArray("AT+VLS=1") << vcon;
    // Lower case is accepted in V253 as well; the class list differs from the Hash one.
    QTest::newRow("v253: classes") << v253 << QByteArray("at+fclass=?") << "\r\n0,1,1.0,8\r\n" + ok;
    QTest::newRow("v253: reset") << v253 << QByteArray("ATZ") << ok;
    QTest::newRow("v253: dial") << v253 << QByteArray("ATDT040H") << ok;
    // Off hook, the first half of dropping a caller.
    QTest::newRow("hash: off hook") << hash << QByteArray("ATH1") << ok;
    QTest::newRow("v253: off hook") << v253 << QByteArray("ath1") << ok;
    // Every # command here is refused under V253; addRow puts the command in each row's name.
    for (const char *command : {"AT#CID=1", "AT#CLS=8", "AT#VLS=5", "AT#CLS=?"})
        QTest::addRow("v253: %s refused", command) << v253 << QByteArray(command) << error;
}

void tst_ModemSimulator::commandSets()
{
    QFETCH(CommandSet::Id, set);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);

    m_sim->setCommandSet(set);
    QCOMPARE(m_sim->commandSet(), set);
    m_sim->setEcho(false);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    // Rows hold bare commands, so the carriage return that ends a command is added here.
    QVERIFY(program.write(command + '\r'));
    QCOMPARE(program.readFor(expected.size()), expected);
    // Nothing more follows the reply.
    QVERIFY(program.write("AT\r"));
    QCOMPARE(program.readFor(6), QByteArray("\r\nOK\r\n"));
}

void tst_ModemSimulator::keyPresses_data()
{
    QTest::addColumn<CommandSet::Id>("set");
    QTest::addColumn<QByteArray>("expected");

    // The literal is split because a hex escape takes every hex digit after it: "\x105" would be
    // read as one escape, not byte 16 followed by '5'.
    QTest::newRow("hash: byte 16 and the key") << CommandSet::Id::Hash
                                               << QByteArray("\x10"
                                                             "5\x10#");
    // Each tone between its start and end marks, a silence report between two tones.
    QTest::newRow("v253: framed tones") << CommandSet::Id::V253
                                        << QByteArray("\x10/\x10"
                                                      "5\x10~\x10s\x10/\x10#\x10~");
}

void tst_ModemSimulator::keyPresses()
{
    QFETCH(CommandSet::Id, set);
    QFETCH(QByteArray, expected);

    // The static encoding is checked without a port, then the same bytes must arrive through the
    // port.
    QCOMPARE(ModemSimulator::keyPresses("5#", set), expected);
    m_sim->setCommandSet(set);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    m_sim->sendKeys("5#");
    QCOMPARE(program.readFor(expected.size()), expected);
    m_sim->sendKey('7');
    // keyCode gives one key's bytes in the chosen set, so the read length follows the set.
    const QByteArray seven = ModemSimulator::keyCode('7', set);
    QCOMPARE(program.readFor(seven.size()), seven);
}

// No echo, no reply, whatever the command; the commands are still taken.
void tst_ModemSimulator::silentModem()
{
    m_sim->setCommandSet(CommandSet::Id::V253);
    m_sim->setSilent(true);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    QVERIFY(program.write("ATZ\rAT#CID=1\rAT+FCLASS=?\rATE1\r"));
    // QTRY waits until all four commands are logged, so the reads below happen after every command
    // was taken.
    QTRY_COMPARE(m_sim->commands(), (QByteArrayList {"ATZ", "AT#CID=1", "AT+FCLASS=?", "ATE1"}));
    // The pause gives any late echo or reply time to arrive before the port is found empty.
    QTest::qWait(100);
    QCOMPARE(program.readAvailable(), QByteArray());

    // Speaking again, with the echo it had.
    m_sim->setSilent(false);
    QVERIFY(program.write("AT\r"));
    QCOMPARE(program.readFor(9), QByteArray("AT\r\r\nOK\r\n"));
}

void tst_ModemSimulator::callerIdFormats_data()
{
    QTest::addColumn<QString>("format"); // empty: the simulator's default
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ring = "\r\nRING\r\n";
    // Clock digits are already masked here, as withoutClock will mask them in what is read.
    const QByteArray spaced = "\r\nDATE = ####\r\n\r\nTIME = ####\r\n"
                              "\r\nNMBR = 0401234567\r\n\r\nNAME = JOHN DOE\r\n";
    QTest::newRow("default") << QString() << ring + spaced + ring;
    QTest::newRow("spaced") << QStringLiteral("spaced") << ring + spaced + ring;
    QTest::newRow("compact") << QStringLiteral("compact")
                             << ring
                    + "\r\nDATE=####\r\n\r\nTIME=####\r\n"
                      "\r\nNMBR=0401234567\r\n\r\nNAME=JOHN DOE\r\n"
                    + ring;
    QTest::newRow("name-first") << QStringLiteral("name-first")
                                << ring
                    + "\r\nDATE = ####\r\n\r\nTIME = ####\r\n"
                      "\r\nNAME = JOHN DOE\r\n\r\nNMBR = 0401234567\r\n"
                    + ring;
    // The caller identification comes before the first RING rather than between the two.
    QTest::newRow("before-ring") << QStringLiteral("before-ring") << spaced + ring + ring;
    QTest::newRow("none") << QStringLiteral("none") << ring + ring;
}

// One call's first two RINGs, byte for byte, as the program reads them in each format.
void tst_ModemSimulator::callerIdFormats()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, expected);

    // The default row sets no format, so the simulator's own default is what ring uses.
    if (!format.isEmpty()) {
        // The name lookup returns an empty result for a name it does not know, which fails the
        // test here.
        const auto chosen = ModemSimulator::callerIdFormatFromName(format);
        QVERIFY(chosen);
        m_sim->setCallerIdFormat(*chosen);
        QCOMPARE(withoutClock(ModemSimulator::ringBurst("0401234567", "JOHN DOE", *chosen)),
                 expected);
    }
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    m_sim->ring("0401234567", "JOHN DOE");
    QCOMPARE(withoutClock(program.readFor(expected.size())), expected);
    // After a short wait nothing more may come, so ring sends the two RINGs with the caller
    // identification and nothing else.
    QTest::qWait(50);
    QCOMPARE(program.readAvailable(), QByteArray());
}

void tst_ModemSimulator::countryNeeded_data()
{
    QTest::addColumn<CommandSet::Id>("set");
    QTest::addColumn<QByteArray>("countryReply"); // empty: the modem's own

    QTest::newRow("hash") << CommandSet::Id::Hash << QByteArray();
    QTest::newRow("v253") << CommandSet::Id::V253 << QByteArray();
    // A modem that refuses the country keeps the one it had.
    QTest::newRow("country refused") << CommandSet::Id::Hash << QByteArray("ERROR");
}

// Until the modem takes AT+GCI=<code>, calls ring without caller identification; a query of
// the country or of the known countries changes nothing.
void tst_ModemSimulator::countryNeeded()
{
    QFETCH(CommandSet::Id, set);
    QFETCH(QByteArray, countryReply);

    m_sim->setCommandSet(set);
    m_sim->setEcho(false);
    m_sim->setCountryNeeded(true);
    // The wildcard pattern overrides the reply to any AT+GCI= command with this one.
    if (!countryReply.isEmpty())
        m_sim->setReply("AT+GCI=*", countryReply);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    const QByteArray ok = "\r\nOK\r\n";
    const QByteArray rings = "\r\nRING\r\n\r\nRING\r\n";
    // The burst in the default format, with its clock masked, is what a ring must bring once the
    // country is taken.
    const QByteArray burst = withoutClock(ModemSimulator::ringBurst("0401234567", "ANN"));

    m_sim->ring("0401234567", "ANN");
    QCOMPARE(program.readFor(rings.size()), rings);
    QVERIFY(program.write("AT+GCI?\r"));
    const QByteArray unitedStates = "\r\n+GCI: B5\r\n" + ok;
    QCOMPARE(program.readFor(unitedStates.size()), unitedStates);
    QVERIFY(program.write("AT+GCI=?\r"));
    const QByteArray known = "\r\n+GCI: (04,3D,59,B4,B5)\r\n" + ok;
    QCOMPARE(program.readFor(known.size()), known);
    // AT+GCI= without a code is refused and still counts as no country given.
    QVERIFY(program.write("AT+GCI=\r"));
    const QByteArray error = "\r\nERROR\r\n";
    QCOMPARE(program.readFor(error.size()), error);
    m_sim->ring("0401234567", "ANN");
    QCOMPARE(program.readFor(rings.size()), rings);
    QVERIFY(m_sim->withholdsCallerId());

    QVERIFY(program.write("at+gci=59\r"));
    // For the "country refused" row the reply is "\r\nERROR\r\n", the modem still withholds caller
    // identification, the next ring brings bare RINGs and the query still answers B5.
    const bool taken = countryReply.isEmpty();
    const QByteArray reply = taken ? ok : "\r\n" + countryReply + "\r\n";
    QCOMPARE(program.readFor(reply.size()), reply);
    QCOMPARE(m_sim->withholdsCallerId(), !taken);
    m_sim->ring("0401234567", "ANN");
    const QByteArray expected = taken ? burst : rings;
    QCOMPARE(withoutClock(program.readFor(expected.size())), expected);
    QVERIFY(program.write("AT+GCI?\r"));
    const QByteArray country = "\r\n+GCI: " + QByteArray(taken ? "59" : "B5") + "\r\n" + ok;
    QCOMPARE(program.readFor(country.size()), country);
    QTest::qWait(50);
    QCOMPARE(program.readAvailable(), QByteArray());
}

void tst_ModemSimulator::simulatorProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray command = "AT+FCLASS=?\r";
    // No --no-echo, so the command is echoed ahead of the reply.
    QTest::newRow("default: hash") << QStringList {} << command + "\r\n0,1,2\r\n\r\nOK\r\n";
    QTest::newRow("v253") << QStringList {QStringLiteral("--command-set"), QStringLiteral("v253")}
                          << command + "\r\n0,1,1.0,8\r\n\r\nOK\r\n";
    // The option is given both as separate words in the previous row and in the --name=value form
    // here.
    QTest::newRow("v253 demo, no echo")
            << QStringList {QStringLiteral("--demo"), QStringLiteral("--pace"), QStringLiteral("0"),
                            QStringLiteral("--command-set=v253"), QStringLiteral("--no-echo")}
            << QByteArray("\r\n0,1,1.0,8\r\n\r\nOK\r\n");
    // An empty expectation means no echo and no reply; the test then waits and finds the port
    // empty.
    QTest::newRow("silent") << QStringList {QStringLiteral("--silent")} << QByteArray();
    QTest::newRow("silent demo") << QStringList {QStringLiteral("--silent"),
                                                 QStringLiteral("--demo")}
                                 << QByteArray();
}

// The options of varnel-modem-sim reach the modem it runs.
void tst_ModemSimulator::simulatorProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    QProcess simulator;
    simulator.start(QStringLiteral(VARNEL_MODEM_SIM), arguments);
    // Waits up to ten seconds for the first line of output.
    QVERIFY(simulator.waitForReadyRead(10000));
    // The first line is the port path; trimmed drops its line end before it is opened.
    ProgramSide program(QString::fromLocal8Bit(simulator.readLine()).trimmed());
    QVERIFY(program.isOpen());
    QVERIFY(program.write("AT+FCLASS=?\r"));
    if (expected.isEmpty()) {
        // With nothing to read, the test waits 300 ms and then requires the port to be empty.
        QTest::qWait(300);
        QCOMPARE(program.readAvailable(), QByteArray());
    } else {
        QCOMPARE(program.readFor(expected.size()), expected);
    }
    // After terminate the program must finish within ten seconds with exit code 0.
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(10000));
    QCOMPARE(simulator.exitCode(), 0);
}

void tst_ModemSimulator::demoAnswersNothingRinging_data()
{
    QTest::addColumn<QString>("set");
    QTest::newRow("hash") << QStringLiteral("hash");
    QTest::newRow("v253") << QStringLiteral("v253");
}

// The demo's line rings only now and then: ATA between calls finds no carrier, as on a modem.
void tst_ModemSimulator::demoAnswersNothingRinging()
{
    QFETCH(QString, set);
    QProcess simulator;
    // Pace 0 is passed to the demo here, as in simulatorProgram's demo row.
    simulator.start(QStringLiteral(VARNEL_MODEM_SIM),
                    {QStringLiteral("--demo"), QStringLiteral("--pace"), QStringLiteral("0"),
                     QStringLiteral("--no-echo"), QStringLiteral("--command-set"), set});
    QVERIFY(simulator.waitForReadyRead(10000));
    ProgramSide program(QString::fromLocal8Bit(simulator.readLine()).trimmed());
    QVERIFY(program.isOpen());
    QVERIFY(program.write("ATA\r"));
    const QByteArray noCarrier = "\r\nNO CARRIER\r\n";
    QCOMPARE(program.readFor(noCarrier.size()), noCarrier);
    // No reply beyond NO CARRIER arrives in the next 300 ms.
    QTest::qWait(300);
    QCOMPARE(program.readAvailable(), QByteArray());
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(10000));
}

void tst_ModemSimulator::simulatorRefusesBadOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // "spaces" is close to a valid name but still refused, and the message lists the accepted
    // ones.
    QTest::newRow("unknown caller id format")
            << QStringList {QStringLiteral("--cid-format"), QStringLiteral("spaces")}
            << QStringLiteral("--cid-format is one of: spaced, compact, name-first, "
                              "before-ring, none");
    // Names are written as listed, as those of --command-set.
    QTest::newRow("caller id format in capitals")
            << QStringList {QStringLiteral("--cid-format=COMPACT"), QStringLiteral("--demo")}
            << QStringLiteral("--cid-format");
    // An empty value is refused like an unknown one.
    QTest::newRow("empty caller id format")
            << QStringList {QStringLiteral("--cid-format=")} << QStringLiteral("--cid-format");
    QTest::newRow("unknown command set")
            << QStringList {QStringLiteral("--command-set=x")} << QStringLiteral("--command-set");
}

// A wrong option ends the program with status 1 before any port is offered.
void tst_ModemSimulator::simulatorRefusesBadOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess simulator;
    simulator.start(QStringLiteral(VARNEL_MODEM_SIM), arguments);
    // Nothing is terminated here: the program has to end by itself.
    QVERIFY(simulator.waitForFinished(10000));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 1);
    // Nothing on standard output, where a running simulator prints its port.
    QCOMPARE(simulator.readAllStandardOutput(), QByteArray());
    const QString errors = QString::fromLocal8Bit(simulator.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));
}

void tst_ModemSimulator::holdAndRelease()
{
    m_sim->setEcho(false);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());

    // Replies are queued instead of sent; QTRY waits until both ATA and ATZ have a reply waiting.
    m_sim->holdReplies(true);
    QVERIFY(program.write("ATA\rATZ\r"));
    QTRY_COMPARE(m_sim->heldReplies(), 2);
    // A later command answered at once while the earlier replies stay queued.
    m_sim->holdReplies(false);
    QVERIFY(program.write("ATQX\r"));
    const QByteArray error = "\r\nERROR\r\n";
    QCOMPARE(program.readFor(error.size()), error);
    QCOMPARE(m_sim->heldReplies(), 2);

    // Release empties the queue at once and the replies arrive in command order: VCON for ATA,
    // then OK for ATZ.
    m_sim->releaseReplies();
    QCOMPARE(m_sim->heldReplies(), 0);
    const QByteArray released = "\r\nVCON\r\n\r\nOK\r\n";
    QCOMPARE(program.readFor(released.size()), released);
}

void tst_ModemSimulator::unanswered()
{
    // An empty reply means no answer at all, and the lower-case pattern still catches ATZ.
    m_sim->setReply("atz", {});
    m_sim->setReply("ATDT*", "NO CARRIER");
    m_sim->setReply("ATDT0*", "BUSY");
    m_sim->setReply("ATD*", "NO DIALTONE");
    m_sim->setEcho(false);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());

    // ATDT0555H matches ATDT*, ATDT0* and ATD*, and ATDT0* is the longest, giving BUSY; ATDT555H
    // matches ATDT* and ATD*, and ATDT* gives NO CARRIER; ATDP5 matches only ATD*.
    QVERIFY(program.write("ATZ\rATDT555H\rATDT0555H\rATDP5\r"));
    QTRY_COMPARE(m_sim->commands().size(), 4);
    // No reply to ATZ; the longest matching prefix answers each dial.
    const QByteArray expected = "\r\nNO CARRIER\r\n\r\nBUSY\r\n\r\nNO DIALTONE\r\n";
    QCOMPARE(program.readFor(expected.size()), expected);
}

void tst_ModemSimulator::unsolicited()
{
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());

    // The static ringBurst builds the same bytes that ring sends, so its size sets the later read.
    const QByteArray burst = ModemSimulator::ringBurst("0401234", "KO");
    QVERIFY(burst.startsWith("\r\nRING\r\n"));
    QVERIFY(burst.endsWith("\r\nRING\r\n"));
    QVERIFY(QRegularExpression(QStringLiteral("\r\nDATE = \\d{4}\r\n\r\nTIME = \\d{4}\r\n"))
                    .match(QString::fromLatin1(burst))
                    .hasMatch());
    QVERIFY(burst.contains("\r\nNMBR = 0401234\r\n\r\nNAME = KO\r\n"));
    // Without a name the burst carries no NAME line.
    QVERIFY(!ModemSimulator::ringBurst("0401234").contains("NAME"));
    // Without a command set given, a key is sent as byte 16 followed by the key.
    QCOMPARE(ModemSimulator::keyCode('#'), QByteArray("\x10#"));

    m_sim->ring("0401234", "KO");
    // Unread bytes are counted until the program takes them.
    QTRY_VERIFY(m_sim->unreadByProgram() > 0);
    const QByteArray received = program.readFor(burst.size());
    QVERIFY(received.contains("\r\nNMBR = 0401234\r\n"));
    // The whole burst arrives and, once read, no unread bytes remain counted.
    QCOMPARE(received.size(), burst.size());
    QCOMPARE(m_sim->unreadByProgram(), 0);

    m_sim->sendKey('5');
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // array there; zero and 0xff bytes go out unchanged.
    m_sim->send(QByteArray("\x10*\x00\xff", 4));
    QCOMPARE(program.readFor(6),
             QByteArray("\x10"
                        "5\x10*\x00\xff",
                        6));
    // What the simulator sends is never counted among the bytes it received.
    QVERIFY(m_sim->received().isEmpty());
}

void tst_ModemSimulator::largeSend()
{
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    // Far more than a pty holds, so the rest must follow as the program reads, in order.
    QByteArray bytes;
    // 200000 bytes cycling through the 23 letters 'A' to 'W', so a lost or reordered chunk changes
    // the content.
    for (int i = 0; i < 200000; ++i)
        bytes += char('A' + i % 23);
    m_sim->send(bytes);
    m_sim->sendLine("OK");
    // sendLine frames its text with "\r\n" on both sides, six bytes in all for "OK", and it must
    // arrive after the whole block.
    QCOMPARE(program.readFor(bytes.size() + 6), bytes + "\r\nOK\r\n");
}

void tst_ModemSimulator::programReopens()
{
    {
        // The inner scope closes the first port at its brace, before anything more is sent.
        ProgramSide first(m_sim->portName());
        QVERIFY(first.isOpen());
        QVERIFY(first.write("AT\r"));
        QTRY_COMPARE(m_sim->commands().size(), 1);
    }
    // The program's side is closed: sending now must neither fail nor stop the modem.
    m_sim->sendLine("RING");
    QTest::qWait(50);
    QVERIFY(m_sim->isRunning());

    ProgramSide second(m_sim->portName());
    QVERIFY(second.isOpen());
    // Whatever is already waiting is dropped so the next read holds only the reply to ATZ.
    second.readAvailable();
    m_sim->setEcho(false);
    QVERIFY(second.write("ATZ\r"));
    QCOMPARE(second.readFor(6), QByteArray("\r\nOK\r\n"));
}

void tst_ModemSimulator::unplug()
{
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    m_sim->unplug();
    QVERIFY(!m_sim->isRunning());
    // Once unplugged the unread count is -1, and send may still be called.
    QCOMPARE(m_sim->unreadByProgram(), -1);
    m_sim->send("RING"); // harmless once unplugged

    pollfd pfd {program.fd(), POLLIN, 0};
    // Up to a second for the program's side to become ready, to read or with an error.
    QCOMPARE(::poll(&pfd, 1, 1000), 1);
    char byte;
    const ssize_t n = ::read(program.fd(), &byte, 1);
    // A closed line may show as a hang-up or error flag, as end of file, or as a read failing with
    // EIO; any of them counts.
    const bool gone = (pfd.revents & (POLLHUP | POLLERR)) || n == 0 || (n < 0 && errno == EIO);
    // On failure the message carries the poll flags and the read result.
    QVERIFY2(gone, qPrintable(QStringLiteral("revents %1, read %2").arg(pfd.revents).arg(n)));
}

// The greeting after AT+VTX comes back de-framed, whatever the reads cut, and the commands
// after <DLE><ETX> are commands again.
void tst_ModemSimulator::voiceGreetingKept()
{
    m_sim->setCommandSet(CommandSet::Id::V253);
    m_sim->setEcho(false);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    QVERIFY(program.write("AT+VTX\r"));
    // AT+VTX is answered with CONNECT, after which the program's bytes are voice samples until the
    // end mark.
    QCOMPARE(program.readFor(11), QByteArray("\r\nCONNECT\r\n"));
    // Samples spelling a command, and bytes 16 doubled, one of them cut from its double.
    QVERIFY(program.write(QByteArray("AT\rOK\x10\x10\x10", 8)));
    // The pause lets the simulator take the first write apart from the second.
    QTest::qWait(50);
    // The leading byte 16 completes the cut pair, 0x7f is a sample, byte 16 then byte 3 ends the
    // voice data, and "AT\r" is a command again.
    QVERIFY(program.write(QByteArray("\x10\x7f\x10\x03" "AT\r", 7)));
    // One OK ends the voice data and the other answers AT.
    QCOMPARE(program.readFor(12), QByteArray("\r\nOK\r\n\r\nOK\r\n"));
    // Traced: "AT\rOK", byte 16 from the first pair, byte 16 from the cut pair, then 0x7f; eight
    // bytes.
    QCOMPARE(m_sim->voice().greeting(), QByteArray("AT\rOK\x10\x10\x7f", 8));
    // The "AT\r" inside the samples was never taken as a command.
    QCOMPARE(m_sim->commands(), (QList<QByteArray> {"AT+VTX", "AT"}));
}

// After AT+VRX: the message framed at the line's pace, a key, the report of silence, then
// silence until <DLE>!, answered by <DLE><ETX> and OK.
void tst_ModemSimulator::voiceMessageUntilStopped()
{
    m_sim->setCommandSet(CommandSet::Id::V253);
    m_sim->setEcho(false);
    // A 0.25 s message, that is 2000 samples at 8000 a second.
    m_sim->voice().setMessageSeconds(0.25);
    ProgramSide program(m_sim->portName());
    QVERIFY(program.isOpen());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(program.write("AT+VRX\r"));
    // The static messageSamples gives the same samples the modem will send.
    const QByteArray message = SimVoice::messageSamples(0.25);
    const QByteArray key = ModemSimulator::keyCode('5', CommandSet::Id::V253);
    QByteArray expected = "\r\nCONNECT\r\n";
    for (const char sample : message)
        expected += sample == 16 ? QByteArray("\x10\x10", 2) : QByteArray(1, sample);
    // The key follows the message, then the silence report from eventCode.
    expected += key + ModemSimulator::eventCode('s');
    const QByteArray got = program.readFor(expected.size());
    // Only a prefix of the expected size is compared; readFor may return fewer bytes, and the
    // comparison then fails.
    QCOMPARE(got.first(qMin(got.size(), expected.size())), expected);
    // At 8000 samples a second, not at once.
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(100);
    // Byte 16 followed by '!' asks the modem to stop sending.
    QVERIFY(program.write(QByteArray("\x10!", 2)));
    // Bytes read past the expectation are the start of the silence.
    QByteArray tail = got.sliced(expected.size());
    // qWaitFor polls until the end mark and OK arrive or its timeout passes.
    QVERIFY(QTest::qWaitFor([&] {
        tail += program.readAvailable();
        return tail.endsWith("\x10\x03\r\nOK\r\n");
    }));
    // Only silence between the report and the end.
    const QByteArray silence = tail.chopped(8);
    QVERIFY(!silence.isEmpty());
    // Every byte left is 0x80.
    QCOMPARE(silence.count(char(0x80)), silence.size());
}

// Builds a main that runs the tests with a QCoreApplication and no GUI; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_ModemSimulator)
#include "tst_modemsimulator.moc"
