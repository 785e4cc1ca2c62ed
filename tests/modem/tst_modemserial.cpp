#include <modem/callcontrol.h>
#include <modem/dleframing.h>
#include <modem/modemlink.h>
#include <modem/serialport.h>
#include <sim/modemsimulator.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// The real serial code against the simulated modem on a pseudo-terminal.
class tst_ModemSerial : public QObject
{
    Q_OBJECT
private slots:
    void startUpExchange_data();
    void startUpExchange();
    void ringRightBeforeReply();
    void replySplitAcrossNotifications();
    void nestedCommandFinishesFirst();
    void callCommands_data();
    void callCommands();
    void answerWaitsForEachReply();
    void v253LineTakesEitherConfirmation_data();
    void v253LineTakesEitherConfirmation();
    void unpluggedDeviceEndsTheWait();
    void commandLeavesInTheCallThatSendsIt();
    void promptReplyEndsTheWaitFirst();
    void bytesReadAheadComeFirst();
    void busyQueueKeepsTheOrder();
    void voiceDataAtEveryReadBoundary();
};

namespace {
struct Bench
{
    ModemSimulator modem;
    SerialPort port;
    ModemLink link {port};

    bool open()
    {
        if (!modem.start()) {
            qWarning() << "simulator:" << modem.errorString();
            return false;
        }
        if (!port.open(modem.portName())) {
            qWarning() << "port:" << port.errorString();
            return false;
        }
        return true;
    }
};
// A pseudo-terminal whose modem side reads only when the test asks, so the device's own
// buffer can be filled.
struct QuietPty
{
    int master = -1;
    int slave = -1;
    QString name;

    QuietPty()
    {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        char path[PATH_MAX] = {};
        if (::ttyname_r(slave, path, sizeof path) == 0
            && ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0)
            name = QString::fromLocal8Bit(path);
    }
    ~QuietPty()
    {
        for (const int fd : {master, slave}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Opens port on the program's side; false when the pseudo-terminal could not be made.
    bool opens(SerialPort &port) const { return !name.isEmpty() && port.open(name); }

    // Bytes from the modem's side, in one write.
    bool send(const QByteArray &bytes) const
    {
        return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Everything the program has written and the modem side has not read yet.
    QByteArray readWaiting()
    {
        QByteArray bytes;
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(master, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                bytes.append(chunk, n);
        }
        return bytes;
    }
};
} // namespace

void tst_ModemSerial::startUpExchange_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("echo on") << true << QByteArray("OK");
    QTest::newRow("echo off") << false << QByteArray("OK");
    QTest::newRow("lower-case reply") << true << QByteArray("ok");
}

void tst_ModemSerial::startUpExchange()
{
    QFETCH(bool, echo);
    QFETCH(QByteArray, reply);

    Bench bench;
    QVERIFY(bench.open());
    bench.modem.setEcho(echo);
    bench.modem.setReply("ATZ", reply);
    bench.modem.setReply("AT#CID=1", reply);

    QVERIFY(bench.link.SendCommand("ATZ", "OK"));
    QVERIFY(bench.link.SendCommand("AT#CID=1", "OK"));
    QCOMPARE(bench.modem.received(), QByteArray("ATZ\rAT#CID=1\r"));
    QCOMPARE(bench.link.buffer().count(), 0);
}

void tst_ModemSerial::ringRightBeforeReply()
{
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.holdReplies(true);
    QObject::connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem, [&] {
        bench.modem.send("\r\nRING\r\n");
        bench.modem.releaseReplies();
    });
    QVERIFY(bench.link.SendCommand("ATH", "OK"));
}

void tst_ModemSerial::replySplitAcrossNotifications()
{
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.setEcho(false);
    bench.modem.holdReplies(true);

    // Each byte is sent only once the program has read the one before: one read a byte,
    // each in a notification of its own or read on within one.
    const QByteArray reply("\r\nRING\r\n\r\nVCON\r\n");
    qsizetype sent = 0;
    auto sendNext = [&] {
        if (sent < reply.size())
            bench.modem.send(reply.mid(sent++, 1));
    };
    QObject::connect(&bench.port, &SerialPort::bytesReceived, &bench.modem, sendNext);
    QObject::connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem, sendNext);
    QSignalSpy reads(&bench.port, &SerialPort::bytesReceived);
    QVERIFY(reads.isValid());

    QVERIFY(bench.link.SendCommand("ATA", "VCON"));
    // The last LF comes after the wait has ended.
    QTRY_COMPARE(reads.size(), reply.size());
}

void tst_ModemSerial::nestedCommandFinishesFirst()
{
    Bench bench;
    QVERIFY(bench.open());
    CallControl calls(bench.link);
    QByteArrayList finished;

    // "Answer" waits for a reply the modem holds back; "Hangup" clicked meanwhile is
    // answered at once, and its wait ends inside the first one.
    bench.modem.holdReplies(true);
    QObject::connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem,
                     [&](const QByteArray &command) {
                         if (command != "AT#CLS=8")
                             return;
                         bench.modem.holdReplies(false);
                         QTimer::singleShot(0, &bench.modem, [&] {
                             if (calls.HangUp())
                                 finished << "hangup";
                             bench.modem.releaseReplies();
                         });
                     });
    if (calls.AnswerCall())
        finished << "answer";
    QCOMPARE(finished, (QByteArrayList {"hangup", "answer"}));
    QCOMPARE(bench.modem.commands(), (QByteArrayList {"AT#CLS=8", "ATH", "ATA", "AT#VLS=5"}));
}

void tst_ModemSerial::callCommands_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain number") << QStringLiteral("0401234") << QByteArray("ATDT0401234H\r");
    QTest::newRow("empty field still dials") << QString() << QByteArray("ATDTH\r");
    QTest::newRow("spaces, dashes, letters, commas unchanged")
            << QStringLiteral("+39 040-12,W") << QByteArray("ATDT+39 040-12,WH\r");
    QTest::newRow("line ends cannot start a second command")
            << QStringLiteral("123\rATH\n0\t9") << QByteArray("ATDT123ATH09H\r");
    QTest::newRow("Latin-1 letters go out as their byte")
            << QStringLiteral("12\u00a0\u00e9") << QByteArray("ATDT12\xa0\xe9H\r");
    QTest::newRow("beyond Latin-1, DEL and C1 controls left out")
            << QStringLiteral("1\u20ac2\u007f3\u00854\U0001F4DE5") << QByteArray("ATDT12345H\r");
}

void tst_ModemSerial::callCommands()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, written);

    Bench bench;
    QVERIFY(bench.open());
    CallControl calls(bench.link);
    QVERIFY(calls.DialNumber(number));
    QCOMPARE(bench.modem.received(), written);
    QVERIFY(calls.HangUp());
    QCOMPARE(bench.modem.received(), written + "ATH\r");
}

void tst_ModemSerial::answerWaitsForEachReply()
{
    Bench bench;
    QVERIFY(bench.open());
    CallControl calls(bench.link);
    // Each command is written only after the reply to the one before has arrived.
    bench.modem.holdReplies(true);
    QList<int> commandsSeenAtRelease;
    QObject::connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem, [&] {
        QTimer::singleShot(20, &bench.modem, [&] {
            commandsSeenAtRelease << int(bench.modem.commands().size());
            bench.modem.releaseReplies();
        });
    });
    QVERIFY(calls.AnswerCall());
    QCOMPARE(commandsSeenAtRelease, (QList<int> {1, 2, 3}));
    QCOMPARE(bench.modem.commands(), (QByteArrayList {"AT#CLS=8", "ATA", "AT#VLS=5"}));
}

void tst_ModemSerial::v253LineTakesEitherConfirmation_data()
{
    QTest::addColumn<QByteArray>("lineReply");
    QTest::newRow("VCON") << QByteArray("VCON");
    QTest::newRow("OK") << QByteArray("OK");
}

// V.253 modems differ in how they confirm AT+VLS=1; the answer ends on either.
void tst_ModemSerial::v253LineTakesEitherConfirmation()
{
    QFETCH(QByteArray, lineReply);
    Bench bench;
    QVERIFY(bench.open());
    bench.modem.setCommandSet(CommandSet::Id::V253);
    bench.modem.setReply("AT+VLS=1", lineReply);
    bench.link.setCommandSet(CommandSet::v253());
    CallControl calls(bench.link);
    // A reply not taken would leave the answer waiting for good: the device going away ends
    // the wait, and the answer fails.
    QTimer unplug;
    unplug.setSingleShot(true);
    QObject::connect(&unplug, &QTimer::timeout, &bench.modem, [&] { bench.modem.unplug(); });
    unplug.start(10000);

    QVERIFY(calls.AnswerCall());
    QCOMPARE(bench.modem.commands(), (QByteArrayList {"AT+FCLASS=8", "ATA", "AT+VLS=1"}));
    QVERIFY(calls.HangUp());
    QCOMPARE(bench.link.buffer().count(), 0);
}

void tst_ModemSerial::unpluggedDeviceEndsTheWait()
{
    Bench bench;
    QVERIFY(bench.open());
    QSignalSpy failed(&bench.port, &SerialPort::failed);
    QVERIFY(failed.isValid());
    bench.modem.holdReplies(true);
    QObject::connect(&bench.modem, &ModemSimulator::commandReceived, &bench.modem,
                     [&] { QTimer::singleShot(0, &bench.modem, [&] { bench.modem.unplug(); }); });

    QVERIFY(!bench.link.SendCommand("ATZ", "OK"));
    QCOMPARE(failed.size(), 1);
    QVERIFY(!failed.first().first().toString().isEmpty());
    QVERIFY(!bench.port.isOpen());
}

void tst_ModemSerial::commandLeavesInTheCallThatSendsIt()
{
    QuietPty pty;
    SerialPort port;
    QVERIFY(pty.opens(port));
    // No pass of the event loop between the write and the read: the bytes are out already.
    for (const QByteArray command : {"ATZ\r", "AT#CID=1\r", "ATDT0401234H\r"}) {
        QVERIFY(port.write(command));
        QCOMPARE(port.bytesToWrite(), 0);
        QCOMPARE(pty.readWaiting(), command);
    }
}

void tst_ModemSerial::promptReplyEndsTheWaitFirst()
{
    QuietPty pty;
    SerialPort port;
    QVERIFY(pty.opens(port));
    ModemLink link(port);
    // A modem that answers at once: the reply is waiting before the wait starts. It must end
    // the wait with nothing else to wake the event loop, and before the events queued ahead
    // of it (a repaint, a click) are served.
    bool served = false;
    QMetaObject::invokeMethod(&link, [&served] { served = true; }, Qt::QueuedConnection);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, &link, &ModemLink::abandonWaits);
    failsafe.start(5000);
    const QByteArray reply = "\r\nOK\r\n";
    QVERIFY(pty.send(reply));
    QVERIFY(link.SendCommand("AT#CLS=8", "OK"));
    QVERIFY(!served);
    QCOMPARE(pty.readWaiting(), QByteArray("AT#CLS=8\r"));
    QVERIFY(!link.isAbandoned());

    // Lines that came with the reply, more than one read takes, are all taken too: the device
    // holds nothing more, so no notification of the port will come for them.
    QByteArray seen;
    link.setBatchHandler([&seen](QByteArrayView text) { seen += text.toByteArray(); });
    const QByteArray rings = QByteArray("\r\nRING\r\n").repeated(40);
    QVERIFY(pty.send(reply + rings));
    QVERIFY(link.SendCommand("ATA", "OK"));
    QTRY_COMPARE(seen, reply + rings);
}

void tst_ModemSerial::bytesReadAheadComeFirst()
{
    QuietPty pty;
    SerialPort port;
    QVERIFY(pty.opens(port));
    // A read takes what the device holds at once, and hands it out a slice at a time.
    QVERIFY(pty.send("AB"));
    QVERIFY(port.awaitWaiting(std::chrono::seconds(5)));
    QCOMPARE(port.read(1), QByteArray("A"));
    QCOMPARE(port.bytesAvailable(), 1);
    // What the port's notification takes meanwhile is newer than what was read ahead.
    QVERIFY(pty.send("CD"));
    QTRY_COMPARE(port.bytesAvailable(), 3);
    QCOMPARE(port.read(64), QByteArray("B"));
    QCOMPARE(port.read(64), QByteArray("CD"));
    QVERIFY(pty.send("EF"));
    QVERIFY(port.awaitWaiting(std::chrono::seconds(5)));
    QCOMPARE(port.read(1), QByteArray("E"));
    QVERIFY(pty.send("GH"));
    QTRY_COMPARE(port.bytesAvailable(), 3);
    QCOMPARE(port.readAll(), QByteArray("FGH"));
}

void tst_ModemSerial::busyQueueKeepsTheOrder()
{
    QuietPty pty;
    SerialPort port;
    QVERIFY(pty.opens(port));
    QByteArray traced;
    QObject::connect(&port, &SerialPort::bytesSent, &port,
                     [&](const QByteArray &bytes) { traced += bytes; });

    // More than the device holds while nobody reads: part goes out, the rest is queued, and
    // each command after it must wait its turn behind it.
    QByteArray expected(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < expected.size(); ++i)
        expected[i] = char(i * 7 % 251);
    QVERIFY(port.write(expected));
    QVERIFY(port.bytesToWrite() > 0);
    for (const QByteArray command : {"ATZ\r", "ATA\r", "ATH\r"}) {
        const qint64 queued = port.bytesToWrite();
        QVERIFY(port.write(command));
        QCOMPARE(port.bytesToWrite(), queued + command.size());
        expected += command;
    }

    QByteArray received;
    const QDeadlineTimer deadline(20000);
    while (received.size() < expected.size() && !deadline.hasExpired()) {
        received += pty.readWaiting();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QCOMPARE(port.bytesToWrite(), 0);
    QVERIFY(traced == expected);

    // Once the queue has drained, a command leaves at once again.
    QVERIFY(port.write("AT#VLS=5\r"));
    QCOMPARE(pty.readWaiting(), QByteArray("AT#VLS=5\r"));
}

void tst_ModemSerial::voiceDataAtEveryReadBoundary()
{
    QuietPty pty;
    SerialPort port;
    QVERIFY(pty.opens(port));
    ModemLink link(port);
    link.setCommandSet(CommandSet::v253());
    QByteArray samples, batches, events;
    QString keys;
    link.setVoiceDataHandler([&](QByteArrayView bytes) { samples += bytes.toByteArray(); });
    link.setBatchHandler([&](QByteArrayView text) { batches += text.toByteArray(); });
    link.setKeyCodeHandler([&](QChar key) { keys += key; });
    link.setEventHandler([&](char code) { events += code; });

    // Audio that spells replies and caller identification, every byte value, and a sample 16
    // before a 3 (not the end of the data).
    QByteArray audio("\r\nRING\r\nNMBR = 5551234\r\nOK\r\n");
    for (int i = 0; i < 256; ++i)
        audio += char(i);
    audio += QByteArray("\x10\x03\x10", 3);
    const QByteArray after("after the silence");
    const QByteArray stream = "\r\nCONNECT\r\n" + Dle::framed(audio) + "\x10/\x10" "5\x10~\x10s"
            + Dle::framed(after) + "\x10\x03\r\nOK\r\n";

    QList<QByteArrayList> splits {{}};
    for (const char byte : stream)
        splits.first() += QByteArray(1, byte);
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        splits += QByteArrayList {stream.first(cut), stream.sliced(cut)};
    for (const QByteArrayList &pieces : splits) {
        samples.clear(), batches.clear(), events.clear(), keys.clear();
        link.reset();
        QVERIFY(link.rearm());
        // Each piece its own notification; once all are in, a wait still running is ended.
        std::function<void(qsizetype)> feed = [&](qsizetype next) {
            QTimer::singleShot(0, &link, [&, next] {
                if (next == pieces.size())
                    return link.abandonWaits();
                link.intakeBytes(pieces[next]);
                feed(next + 1);
            });
        };
        feed(0);
        const QByteArray where = pieces.first().toHex();
        QVERIFY2(link.SendCommand({"AT+VRX", {"CONNECT"}, true}), where.constData());
        QVERIFY2(link.WaitReply("OK"), where.constData());
        QVERIFY(!link.inVoiceData());
        QCOMPARE(samples, audio + after);
        QCOMPARE(keys, u"5"_qs);
        QCOMPARE(events, QByteArray("/~s"));
        QVERIFY2(!batches.contains("RING") && !batches.contains("NMBR"), batches.constData());
        while (link.waitDepth() == 0 && !link.isAbandoned())
            QCoreApplication::processEvents(); // lets the last abandon come
        pty.readWaiting();
    }
}

QTEST_GUILESS_MAIN(tst_ModemSerial)
#include "tst_modemserial.moc"
