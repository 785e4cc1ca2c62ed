/*
 * Takes a message through AnsweringMachine, ModemLink and SerialPort from ModemSimulator on a
 * pseudo-terminal. Each test sets the simulated message's length and how it ends, calls
 * askMethods() to learn the compression method, then take(), and waits for the Outcome carried by
 * the finished signal. The checks compare the simulator's log of commands and received bytes, and
 * the samples in the WAV file that was written. One test limits the process's file size to make
 * writing fail.
 */
#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <sim/modemsimulator.h>
#include <voice/answeringmachine.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sndfile.h>
#include <sys/resource.h>

// A message taken through the real serial code from the simulated V.253 modem on a
// pseudo-terminal: the commands in order, the greeting and the message byte for byte, every
// way a recording ends, and a modem that cannot record.
class tst_AnsweringMachine : public QObject
{
    Q_OBJECT
private slots:
    void wholeExchangeInOrder_data();
    void wholeExchangeInOrder();
    void recordingEnds_data();
    void recordingEnds();
    void stopKeepsWhatCame_data();
    void stopKeepsWhatCame();
    void stopCutsTheGreeting();
    void pickUpWaitsForTheHandset_data();
    void pickUpWaitsForTheHandset();
    void fullDiskEndsTheCall();
    void hashModemRefuses();
};


namespace {

// Only a broken exchange waits this long, so a working run is never slowed by it.
constexpr int FinishMs = 20000; // a bound for a broken exchange, far beyond a working one

// Members are built in declaration order: the link is built on the port, the machine on the link,
// and the spy on the machine. They are destroyed in reverse order.
struct Bench
{
    ModemSimulator modem;
    SerialPort port;
    ModemLink link {port};
    AnsweringMachine machine {link};
    QTemporaryDir dir;
    QSignalSpy finished {&machine, &AnsweringMachine::finished};

    explicit Bench(CommandSet::Id set = CommandSet::Id::V253)
    {
        // Registration lets QSignalSpy store the Outcome argument in a QVariant. The simulator and
        // the link are given the same command set.
        qRegisterMetaType<AnsweringMachine::Outcome>();
        modem.setCommandSet(set);
        link.setCommandSet(CommandSet::byId(set));
    }
    bool open()
    {
        // Short-circuiting means the simulator is not started when the temporary folder could not
        // be made.
        return dir.isValid() && modem.start() && port.open(modem.portName());
    }
    QString folder() const { return dir.filePath(QStringLiteral("messages")); }
    AnsweringMachine::Outcome waitForOutcome()
    {
        // A finished signal already caught needs no wait. On timeout a marker outcome is returned,
        // so the test's comparisons fail and show it instead of the test hanging.
        if (finished.isEmpty() && !finished.wait(FinishMs))
            return {{}, QStringLiteral("<no end>"), false};
        return finished.first().first().value<AnsweringMachine::Outcome>();
    }
    // Reads the recorded WAV file back with libsndfile. In mono 8-bit audio one frame is one byte,
    // so a buffer of frames bytes holds everything, and the bytes actually read trim it.
    QByteArray message(const AnsweringMachine::Outcome &outcome) const
    {
        SF_INFO info {};
        const QByteArray path = QFile::encodeName(QDir(folder()).filePath(outcome.messageFile));
        SNDFILE *file = sf_open(path.constData(), SFM_READ, &info);
        if (!file)
            return "<unreadable>";
        QByteArray samples(info.frames, Qt::Uninitialized);
        samples.resize(sf_read_raw(file, samples.data(), samples.size()));
        sf_close(file);
        // A file in any other format gives a marker, so that a comparison with the expected
        // samples shows why it failed.
        if (info.samplerate != 8000 || info.channels != 1
            || info.format != (SF_FORMAT_WAV | SF_FORMAT_PCM_U8))
            return "<not 8000 Hz mono u8>";
        return samples;
    }
};

// The commands every V.253 take begins with, in this order, before any greeting or beep.
const QByteArrayList startCommands {"AT+VSM=?", "AT+FCLASS=8", "AT+VSM=128,8000", "AT+VLS=1"};

} // namespace

void tst_AnsweringMachine::wholeExchangeInOrder_data()
{
    QTest::addColumn<double>("greetingSeconds");
    QTest::addColumn<QByteArrayList>("commands");

    // With a greeting, AT+VTX and the voice data come before the beep and the commands that follow
    // it, up to the hang-up.
    QTest::newRow("greeting") << 1.0
                              << startCommands + QByteArrayList {"AT+VTX", "AT+VTS=[933,0,12]",
                                                                 "AT+VSD=128,50", "AT+VRX", "ATH"};
    // No greeting set: the beep alone, and no voice data sent at all.
    QTest::newRow("beep only") << 0.0
                               << startCommands + QByteArrayList {"AT+VTS=[933,0,12]",
                                                                  "AT+VSD=128,50", "AT+VRX", "ATH"};
}

void tst_AnsweringMachine::wholeExchangeInOrder()
{
    QFETCH(double, greetingSeconds);
    QFETCH(QByteArrayList, commands);
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.voice().setMessageSeconds(1);
    QVERIFY(bench.machine.askMethods());
    // askMethods() must have chosen the code that startCommands sends in AT+VSM.
    QCOMPARE(bench.machine.methodCode(), 128);

    // Every byte value, 16 among them, as the modem must get it.
    const QByteArray greeting = SimVoice::messageSamples(greetingSeconds);
    bench.machine.setGreeting(greeting);
    QElapsedTimer sinceTransmit;
    // Times the greeting from AT+VTX to its arrival at the simulator, to show the samples are
    // paced rather than sent in one burst.
    connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem,
            [&](const QByteArray &command) {
                if (command == "AT+VTX")
                    sinceTransmit.start();
            });
    qint64 greetingMs = -1;
    connect(&bench.modem.voice(), &SimVoice::greetingReceived, &bench.modem,
            [&] { greetingMs = sinceTransmit.elapsed(); });
    QSignalSpy started(&bench.machine, &AnsweringMachine::recordingStarted);

    bench.machine.take(QStringLiteral("5551234"), bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QCOMPARE(outcome.problem, QString());
    QCOMPARE(bench.modem.commands(), commands);
    // The sim's commands are lines: <DLE>! goes without a CR.
    QVERIFY(bench.modem.received().contains(QByteArray("\x10!", 2)));
    if (greetingSeconds > 0) {
        QCOMPARE(bench.modem.voice().greeting(), greeting);
        // Paced: the last byte is not sent more than half a second before its time.
        QVERIFY2(greetingMs >= greetingSeconds * 1000 - 500, qPrintable(QString::number(greetingMs)));
    }
    // The file name is the date, an underscore, the time as six digits, an underscore, the
    // caller's number and .wav.
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d_\\d{6}_5551234\\.wav$"_qs)
                    .match(outcome.messageFile)
                    .hasMatch());
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), QDir(bench.folder()).filePath(outcome.messageFile));
    // The file must hold exactly the samples the simulator sent for its one-second message.
    QCOMPARE(bench.message(outcome), SimVoice::messageSamples(1));
    QVERIFY(!bench.machine.isBusy());
}

void tst_AnsweringMachine::recordingEnds_data()
{
    QTest::addColumn<char>("event");
    QTest::addColumn<int>("maxSeconds");

    // The simulator ends the message with the given event character. char(0) sends none, so only
    // the one-second limit can end the recording.
    QTest::newRow("silence") << 's' << 60;
    QTest::newRow("busy") << 'b' << 60;
    QTest::newRow("dial tone") << 'd' << 60;
    QTest::newRow("quiet") << 'q' << 60;
    QTest::newRow("longest message") << char(0) << 1;
}

void tst_AnsweringMachine::recordingEnds()
{
    QFETCH(char, event);
    QFETCH(int, maxSeconds);
    Bench bench;
    QVERIFY(bench.open());
    // The row without an event uses a three-second message, so the one-second limit cuts it short.
    const double messageSeconds = event ? 0.5 : 3;
    bench.modem.voice().setMessageSeconds(messageSeconds);
    bench.modem.voice().setMessageEnd(event);
    QVERIFY(bench.machine.askMethods());
    bench.machine.setMaxSeconds(maxSeconds);
    bench.machine.take({}, bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QCOMPARE(outcome.problem, QString());
    QCOMPARE(bench.modem.commands().last(), QByteArray("ATH"));
    // With no caller's number the name ends in "-".
    QVERIFY(outcome.messageFile.endsWith(u"_-.wav"_qs));
    const QByteArray kept = bench.message(outcome);
    const QByteArray sent = SimVoice::messageSamples(messageSeconds);
    if (event) {
        // Every sample up to the event, none of the silence the modem sends after it.
        QCOMPARE(kept, sent);
    } else {
        // About the one-second limit: at least 4000 bytes, half a second at 8000 samples per
        // second, and fewer than were sent, as a prefix of them.
        QVERIFY2(kept.size() >= 4000 && kept.size() < sent.size(), qPrintable(QString::number(kept.size())));
        QCOMPARE(kept, sent.first(kept.size()));
    }
}

void tst_AnsweringMachine::stopKeepsWhatCame_data()
{
    QTest::addColumn<bool>("modemHangs");
    QTest::newRow("modem confirms") << false;
    // Deaf to <DLE>! and silent from then on: the machine lets the call go once the
    // confirmation is EndRecordingGraceMs late, keeps what came, and says so.
    QTest::newRow("modem hangs") << true;
}

void tst_AnsweringMachine::stopKeepsWhatCame()
{
    QFETCH(bool, modemHangs);
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.voice().setMessageSeconds(10);
    bench.modem.voice().setMessageEnd(0);
    QVERIFY(bench.machine.askMethods());
    // Counts samples across chunks. The stop comes once 2000 have arrived, a quarter of a second
    // at 8000 samples per second, and the valid timer keeps it to a single stop.
    qsizetype heard = 0;
    QElapsedTimer sinceStop;
    connect(&bench.machine, &AnsweringMachine::samplesReceived, &bench.machine,
            [&](const QByteArray &samples) {
                heard += samples.size();
                // As from a notification's button: the handler of the samples' own signal.
                if (heard >= 2000 && !sinceStop.isValid()) {
                    if (modemHangs)
                        bench.modem.voice().hang();
                    sinceStop.start();
                    bench.machine.stop();
                }
            });
    bench.machine.take(QStringLiteral("5551234"), bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QVERIFY(!outcome.pickedUp);
    if (modemHangs) {
        QCOMPARE(outcome.problem, QStringLiteral("The modem did not end the recording."));
        // A coarse timer may fire up to 5% early.
        QVERIFY(sinceStop.elapsed() >= AnsweringMachine::EndRecordingGraceMs * 9 / 10);
        // No hang-up to a modem that no longer answers: it would wait for good.
        QVERIFY(!bench.modem.received().contains("ATH"));
    } else {
        QCOMPARE(outcome.problem, QString());
        QCOMPARE(bench.modem.commands().last(), QByteArray("ATH"));
    }
    QVERIFY(outcome.messageFile.endsWith(u"_5551234.wav"_qs));
    const QByteArray kept = bench.message(outcome);
    QVERIFY(kept.size() >= 2000);
    QCOMPARE(kept, SimVoice::messageSamples(10).first(kept.size()));
    QVERIFY(!bench.machine.isBusy());
    // No wait may still be open on the link once the outcome is out.
    QCOMPARE(bench.link.waitDepth(), 0);
}

void tst_AnsweringMachine::stopCutsTheGreeting()
{
    Bench bench;
    QVERIFY(bench.open());
    QVERIFY(bench.machine.askMethods());
    const QByteArray greeting = SimVoice::messageSamples(5);
    bench.machine.setGreeting(greeting);
    connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem,
            [&](const QByteArray &command) {
                if (command == "AT+VTX")
                    QTimer::singleShot(300, &bench.machine, [&] { bench.machine.stop(); });
            });
    bench.machine.take({}, bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QCOMPARE(outcome.problem, QString());
    QVERIFY(outcome.messageFile.isEmpty());
    QCOMPARE(bench.modem.commands(), startCommands + QByteArrayList({"AT+VTX", "ATH"}));
    // The greeting ended where it was, with <DLE><ETX>, which the modem answered.
    const QByteArray played = bench.modem.voice().greeting();
    QVERIFY(!played.isEmpty() && played.size() < greeting.size());
    QCOMPARE(played, greeting.first(played.size()));
}

void tst_AnsweringMachine::pickUpWaitsForTheHandset_data()
{
    QTest::addColumn<char>("hook");
    QTest::newRow("handset") << 'H';
    QTest::newRow("extension") << 'P';
    // The user's Hang up while the handset is awaited.
    QTest::newRow("hang up") << char(0);
}

void tst_AnsweringMachine::pickUpWaitsForTheHandset()
{
    QFETCH(char, hook);
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.voice().setMessageSeconds(10);
    bench.modem.voice().setMessageEnd(0);
    QVERIFY(bench.machine.askMethods());
    connect(&bench.machine, &AnsweringMachine::samplesReceived, &bench.machine,
            [&] { bench.machine.pickUp(); });
    QByteArrayList commandsWhenLifted;
    connect(&bench.machine, &AnsweringMachine::liftHandset, &bench.machine, [&] {
        // The line is kept until the handset is lifted: the user has time to reach it.
        QTimer::singleShot(300, &bench.modem, [&] {
            commandsWhenLifted = bench.modem.commands();
            if (hook)
                bench.modem.send(ModemSimulator::eventCode(hook));
            else
                bench.machine.hangUp();
        });
    });
    QElapsedTimer clock;
    clock.start();
    bench.machine.take({}, bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QCOMPARE(outcome.problem, QString());
    QVERIFY(outcome.pickedUp);
    // No command was sent between the pick-up and the lifting of the handset, so AT+VRX is still
    // the last one.
    QCOMPARE(commandsWhenLifted.last(), QByteArray("AT+VRX"));
    QCOMPARE(bench.modem.commands().last(), QByteArray("ATH"));
    // The call must end on the hook event or the hang-up, well before the time limit for lifting
    // the handset.
    QVERIFY2(clock.elapsed() < AnsweringMachine::LiftHandsetMs, "waited for the time limit");
}

void tst_AnsweringMachine::fullDiskEndsTheCall()
{
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.voice().setMessageSeconds(10);
    bench.modem.voice().setMessageEnd(0);
    QVERIFY(bench.machine.askMethods());
    // No file may grow past 6000 bytes, as on a disk that fills: the system refuses the write.
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 6000;
    setrlimit(RLIMIT_FSIZE, &limited);
    bench.machine.take({}, bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    // The limit and the handler are restored before any check, so a failing check cannot leave
    // them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(outcome.problem.contains(u"could not be written"_qs), qPrintable(outcome.problem));
    // A failed write still ends the recording with <DLE>! and hangs up.
    QVERIFY(bench.modem.received().contains(QByteArray("\x10!", 2)));
    QCOMPARE(bench.modem.commands().last(), QByteArray("ATH"));
}

void tst_AnsweringMachine::hashModemRefuses()
{
    // The Hash set has no voice commands, and the V.253 set does.
    QVERIFY(!CommandSet::hash().voice);
    QVERIFY(CommandSet::v253().voice);
    Bench bench(CommandSet::Id::Hash);
    QVERIFY(bench.open());
    QVERIFY(!AnsweringMachine::isAvailable(bench.link.commandSet()));
    QVERIFY(AnsweringMachine::unavailableReason(bench.link.commandSet()).contains(u"V.253"_qs));
    QVERIFY(!bench.machine.askMethods());
    // The code is set by hand because askMethods() failed. This way the refusal that follows can
    // only come from the command set.
    bench.machine.setMethodCode(128);
    bench.machine.take(QStringLiteral("5551234"), bench.folder());
    const AnsweringMachine::Outcome outcome = bench.waitForOutcome();
    QVERIFY(outcome.problem.contains(u"V.253"_qs));
    QVERIFY(outcome.messageFile.isEmpty());
    // A ringing call gets no command at all.
    QCOMPARE(bench.modem.commands(), QByteArrayList());
}

QTEST_GUILESS_MAIN(tst_AnsweringMachine)
#include "tst_answeringmachine.moc"
