#include <modem/modemlink.h>
#include <modem/serialport.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

// The receive path and the reply wait, fed bytes directly as port notifications would.
class tst_ModemLink : public QObject
{
    Q_OBJECT
private slots:
    void waitReply_data();
    void waitReply();
    void keyCodesSurviveAnySplit();
    void commandSetDecidesKeys_data();
    void commandSetDecidesKeys();
    void eitherReplyEndsTheWait();
    void failureReplyEndsTheWait_data();
    void failureReplyEndsTheWait();
    void nestedWaitFinishesFirst();
    void givenUpWaitEndsAfterTheOnesInIt();
    void closingUnwindsEveryWait();
};

namespace {
struct Link
{
    SerialPort port; // never opened: bytes come through intakeBytes()
    ModemLink link {port};
    QString keys;
    QByteArray batches;

    Link()
    {
        link.setKeyCodeHandler([this](QChar key) { keys += key; });
        link.setBatchHandler([this](QByteArrayView text) { batches += text.toByteArray(); });
    }

    // Each piece arrives as its own notification while the wait runs; once all have
    // arrived the wait is abandoned, so a wait that would never end returns false.
    bool waitWhileFeeding(const QByteArrayList &pieces, const QByteArrayList &expected,
                          const QByteArrayList &failures = {})
    {
        feed(pieces, 0);
        return link.WaitReply(expected, failures);
    }

    void feed(const QByteArrayList &pieces, qsizetype next)
    {
        QTimer::singleShot(0, &link, [this, pieces, next] {
            if (next == pieces.size()) {
                link.abandonWaits();
                return;
            }
            link.intakeBytes(pieces[next]);
            feed(pieces, next + 1);
        });
    }
};

QByteArrayList bytewise(const QByteArray &bytes)
{
    QByteArrayList pieces;
    for (const char byte : bytes)
        pieces << QByteArray(1, byte);
    return pieces;
}
} // namespace

void tst_ModemLink::commandSetDecidesKeys_data()
{
    QTest::addColumn<QString>("commandSet");
    QTest::addColumn<QString>("keys");

    // A V.253 modem frames each tone with start and end marks and reports silence and
    // busy tone in-band; only the tones themselves are the caller's keys.
    QTest::newRow("hash: every code") << QStringLiteral("hash") << QStringLiteral("/5~s4b#A");
    QTest::newRow("v253: keys only") << QStringLiteral("v253") << QStringLiteral("54#A");
}

void tst_ModemLink::commandSetDecidesKeys()
{
    QFETCH(QString, commandSet);
    Link l;
    l.link.setCommandSet(CommandSet::byId(*CommandSet::idFromName(commandSet)));
    const QByteArray stream = "\x10/\x10"
                              "5\x10~\x10s\x10"
                              "4\x10"
                              "b\x10#\x10"
                              "A";
    for (const QByteArray &piece : bytewise(stream))
        l.link.intakeBytes(piece);

    QTEST(l.keys, "keys");
    // Events and keys alike stay out of the reply lines.
    QCOMPARE(l.link.buffer().count(), 0);
}

void tst_ModemLink::eitherReplyEndsTheWait()
{
    const QByteArrayList okOrVcon {"OK", "VCON"};
    QVERIFY(Link().waitWhileFeeding({"AT+VLS=1\r", "\r\nOK\r\n"}, okOrVcon));
    QVERIFY(Link().waitWhileFeeding({"\r\nvcon\r\n"}, okOrVcon));
    QVERIFY(!Link().waitWhileFeeding({"\r\nERROR\r\n"}, okOrVcon));
}

void tst_ModemLink::failureReplyEndsTheWait_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("replied");
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("the caller had gone") << QByteArrayList {"ATA\r", "\r\nNO CARRIER\r\n"} << false
                                         << QByteArray("NO CARRIER") << QByteArray();
    QTest::newRow("as the modem wrote it, lines behind it kept")
            << QByteArrayList {"\r\nBusy\r\nRING\r\n"} << false << QByteArray("Busy")
            << QByteArray("RING\r\n");
    QTest::newRow("the reply before a failure wins")
            << QByteArrayList {"\r\nVCON\r\n\r\nERROR\r\n"} << true << QByteArray()
            << QByteArray("\r\nERROR\r\n");
    QTest::newRow("other lines skipped on the way")
            << QByteArrayList {"\r\nRING\r\n\r\nNMBR = 0401\r\n", "\r\nNO DIALTONE\r\n"} << false
            << QByteArray("NO DIALTONE") << QByteArray();
}

// A dial or an answer the modem says has failed gets no other reply: the wait ends there,
// or it would hold every later command behind it.
void tst_ModemLink::failureReplyEndsTheWait()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, replied);
    QFETCH(QByteArray, failure);
    QFETCH(QByteArray, left);

    Link fixture;
    QCOMPARE(fixture.waitWhileFeeding(pieces, {"VCON"}, Exchange::callFailures()), replied);
    QCOMPARE(fixture.link.lastFailure(), failure);
    QCOMPARE(fixture.link.buffer().held().toByteArray(), left);
    // Without failures, as for a command of start-up, the same lines are skipped.
    if (!replied)
        QVERIFY(!Link().waitWhileFeeding(pieces, {"VCON"}));
}

void tst_ModemLink::waitReply_data()
{
    QTest::addColumn<QByteArray>("heldBefore");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("replied");
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("reply in lower case") << QByteArray() << QByteArrayList {"\r\nok\r\n"}
                                         << QByteArray("OK") << true << QByteArray();
    QTest::newRow("mixed-case expectation") << QByteArray() << QByteArrayList {"\r\nVCON\r\n"}
                                            << QByteArray("vCoN") << true << QByteArray();
    QTest::newRow("echoed command, then reply")
            << QByteArray() << QByteArrayList {"ATZ\r", "\r\nOK\r\n"} << QByteArray("OK") << true
            << QByteArray();
    QTest::newRow("ring right before reply") << QByteArray() << QByteArrayList {"RING\r\nOK\r\n"}
                                             << QByteArray("OK") << true << QByteArray();
    QTest::newRow("caller lines consumed on the way")
            << QByteArray() << QByteArrayList {"\r\nRING\r\n\r\nNMBR = 0401234\r\n", "\r\nVCON\r\n"}
            << QByteArray("VCON") << true << QByteArray();
    // Caller identification lines of every form are lines like any other to a wait, also
    // where their text holds the awaited word.
    QTest::newRow("caller lines of every form consumed on the way")
            << QByteArray()
            << QByteArrayList {"\r\nRING\r\nNAME=OK\r\nDATE =0321\r\nDDN_NMBR= 0401\r\n",
                               "MESG = VCON\r\nNMBR=OK\r\n", "\r\nVCON\r\n"}
            << QByteArray("VCON") << true << QByteArray();
    QTest::newRow("reply split into single bytes") << QByteArray() << bytewise("ATA\r\r\nVCON\r\n")
                                                   << QByteArray("VCON") << true << QByteArray();
    QTest::newRow("line already held when the wait starts")
            << QByteArray("\r\nRING\r\n") << QByteArrayList {"\r\nOK\r\n"} << QByteArray("OK")
            << true << QByteArray();
    QTest::newRow("bytes behind the reply stay for the next wait")
            << QByteArray() << QByteArrayList {"OK\r\nRING\r\n"} << QByteArray("OK") << true
            << QByteArray("RING\r\n");
    QTest::newRow("key code inside the reply")
            << QByteArray() << QByteArrayList {"\r\nO\x10", "5K\r\n"} << QByteArray("OK") << true
            << QByteArray();
    QTest::newRow("nothing received")
            << QByteArray() << QByteArrayList {} << QByteArray("OK") << false << QByteArray();
    QTest::newRow("newest byte b is no line end") << QByteArray() << QByteArrayList {"ab"}
                                                  << QByteArray("OK") << false << QByteArray("ab");
    QTest::newRow("other replies are dropped")
            << QByteArray() << QByteArrayList {"\r\nERROR\r\nOKAY\r\nO\r\n"} << QByteArray("OK")
            << false << QByteArray();
    QTest::newRow("stale bytes of consumed lines never match")
            << QByteArray("\r\nOK\r\n") << QByteArrayList {"b"} << QByteArray("VCON") << false
            << QByteArray("b");
}

void tst_ModemLink::waitReply()
{
    QFETCH(QByteArray, heldBefore);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, expected);
    QFETCH(bool, replied);
    QFETCH(QByteArray, left);

    Link fixture;
    fixture.link.intakeBytes(heldBefore);
    QCOMPARE(fixture.waitWhileFeeding(pieces, {expected}), replied);
    QCOMPARE(fixture.link.buffer().held().toByteArray(), left);
}

// However the modem's bytes are cut into notifications, every key arrives once, in order,
// and none of a code's bytes enter the reply lines.
void tst_ModemLink::keyCodesSurviveAnySplit()
{
    const QByteArray stream("\r\nVCON\r\n\x10"
                            "0\x10"
                            "4RING\x10*\x10\x10\r\n");
    const QByteArray withoutKeys("\r\nVCON\r\nRING\r\n");
    const QByteArray keys("04*\x10");

    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        for (qsizetype cut2 = cut; cut2 <= stream.size(); ++cut2) {
            Link fixture;
            fixture.link.intakeBytes(stream.first(cut));
            fixture.link.intakeBytes(stream.sliced(cut, cut2 - cut));
            fixture.link.intakeBytes(stream.sliced(cut2));
            QCOMPARE(fixture.keys, QString::fromLatin1(keys));
            QCOMPARE(fixture.link.buffer().held().toByteArray(), withoutKeys);
            QCOMPARE(fixture.batches.count('\x10'), 4);
            QVERIFY(!fixture.batches.contains('*'));
        }
    }
}

void tst_ModemLink::nestedWaitFinishesFirst()
{
    Link fixture;
    QByteArrayList finished;
    // A second command clicked while the first waits: its wait runs inside the first.
    QTimer::singleShot(0, &fixture.link, [&] {
        fixture.feed({"\r\nRING\r\n", "\r\nOK\r\n", "\r\nVCON\r\n"}, 0);
        if (fixture.link.WaitReply("OK"))
            finished << "inner";
    });
    if (fixture.link.WaitReply("VCON"))
        finished << "outer";
    QCOMPARE(finished, (QByteArrayList {"inner", "outer"}));
    QCOMPARE(fixture.link.waitDepth(), 0);
}

// A wait its caller gives up (the outer one here, while a command clicked meanwhile waits in
// it) ends false once the wait nested in it has had its reply; the link goes on, and a
// give-up that came as its wait ended is not left for the next wait.
void tst_ModemLink::givenUpWaitEndsAfterTheOnesInIt()
{
    Link fixture;
    const auto replyLater = [&fixture](const QByteArray &line) {
        QTimer::singleShot(0, &fixture.link, [&fixture, line] { fixture.link.intakeBytes(line); });
    };
    QStringList ended;
    QTimer::singleShot(0, &fixture.link, [&] {
        fixture.link.giveUpWait(1);
        replyLater("\r\nOK\r\n");
        ended << (fixture.link.WaitReply("OK") ? u"inner replied"_s : u"inner given up"_s);
    });
    ended << (fixture.link.WaitReply("VCON") ? u"outer replied"_s : u"outer given up"_s);
    QCOMPARE(ended, (QStringList {u"inner replied"_s, u"outer given up"_s}));
    QCOMPARE(fixture.link.waitDepth(), 0);

    // The reply and the give-up in one pass: the reply wins, and the next wait runs whole.
    QTimer::singleShot(0, &fixture.link, [&] {
        fixture.link.intakeBytes("\r\nOK\r\n");
        fixture.link.giveUpWait(1);
    });
    QVERIFY(fixture.link.WaitReply("OK"));
    replyLater("\r\nVCON\r\n");
    QVERIFY(fixture.link.WaitReply("VCON"));
    // A depth no wait runs at is ignored.
    fixture.link.giveUpWait(1);
    replyLater("\r\nVCON\r\n");
    QVERIFY(fixture.link.WaitReply("VCON"));
}

// CTest runs this program under GLib's event dispatcher and again under Qt's own
// (QT_NO_GLIB=1), which blocks again once an event handler returns: each wait that unwinds
// must pass the wake-up on to the wait it is nested in.
void tst_ModemLink::closingUnwindsEveryWait()
{
    qInfo() << "event dispatcher:"
            << QCoreApplication::eventDispatcher()->metaObject()->className();
    Link fixture;
    // Three waits, each started by an event served while the one before waits; the
    // innermost is abandoned, as by closing the window.
    QList<bool> replied;
    std::function<void(int)> startWait = [&](int depth) {
        QTimer::singleShot(0, &fixture.link, [&, depth] {
            if (depth == 3) {
                fixture.link.abandonWaits();
                return;
            }
            startWait(depth + 1);
            replied << fixture.link.WaitReply("OK");
        });
    };
    startWait(1);
    replied << fixture.link.WaitReply("VCON");
    QCOMPARE(replied, (QList<bool> {false, false, false}));
    QCOMPARE(fixture.link.waitDepth(), 0);
    // Nothing more is sent or awaited once the program is closing.
    QVERIFY(!fixture.link.SendCommand("ATH", "OK"));
    QVERIFY(!fixture.link.WaitReply("OK"));
}

QTEST_GUILESS_MAIN(tst_ModemLink)
#include "tst_modemlink.moc"
