/*
 * Checks ModemTrace's two jobs, turning raw modem bytes into readable text and writing a timed
 * trace file. The readable rows pair bytes with the expected text: CR, LF and DLE appear by name
 * in angle brackets, other control bytes and bytes above 126 as two hex digits, and '<' itself as
 * hex. The file test opens a trace over an existing file and expects only the new lines. The
 * /dev/full test expects a single failed signal carrying a message, and silence afterwards.
 */
#include <modem/modemtrace.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The trace must show a modem's bytes so that a person can tell them apart.
class tst_ModemTrace : public QObject
{
    Q_OBJECT
private slots:
    void readable_data();
    void readable();
    void linesCarryTimeAndDirection();
    void fullDiskEndsTheTrace();
};

void tst_ModemTrace::readable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("command") << QByteArray("ATZ\r") << QByteArray("ATZ<CR>");
    QTest::newRow("echo and reply")
            << QByteArray("ATZ\r\r\nOK\r\n") << QByteArray("ATZ<CR><CR><LF>OK<CR><LF>");
    // The literal is split in two because "\x105" would be read as one hex escape that also takes
    // in the 5.
    QTest::newRow("key codes") << QByteArray("\x10"
                                             "5\x10*")
                               << QByteArray("<DLE>5<DLE>*");
    // The explicit length of 3 is needed because the literal holds a NUL, where a plain char*
    // constructor would stop.
    QTest::newRow("escape and nul") << QByteArray("\x1b\0!", 3) << QByteArray("<1B><00>!");
    QTest::newRow("high bytes") << QByteArray("\xe9\x7f\xff") << QByteArray("<E9><7F><FF>");
    // Else a modem sending "<CR>" could not be told from a CR.
    QTest::newRow("angle bracket") << QByteArray("<CR>") << QByteArray("<3C>CR>");
    QTest::newRow("caller line") << QByteArray("NMBR = 0401234567\r\n")
                                 << QByteArray("NMBR = 0401234567<CR><LF>");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_ModemTrace::readable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, shown);
    QCOMPARE(ModemTrace::readable(bytes), shown);
}

void tst_ModemTrace::linesCarryTimeAndDirection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    {
        // Writing an old line first shows that openFile replaces the file: with that line kept,
        // the split below would give 4 parts, not 3.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left from an earlier run\n");
    }

    ModemTrace trace;
    QVERIFY(trace.openFile(path));
    trace.record(ModemTrace::Direction::Sent, "AT#CID=1\r");
    trace.record(ModemTrace::Direction::Received, "\r\nOK\r\n");
    // Read while still open: each line is written out as it is recorded.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two lines, each ending in '\n', split into three parts, the last one empty.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().isEmpty());
    // Each line is a millisecond timestamp, an arrow for the direction and the readable bytes,
    // captured as groups 1 and 2.
    const QRegularExpression format(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d (->|<-) (.*)$)"));
    const auto sent = format.match(QString::fromLatin1(lines[0]));
    const auto received = format.match(QString::fromLatin1(lines[1]));
    QVERIFY2(sent.hasMatch(), lines[0].constData());
    QVERIFY2(received.hasMatch(), lines[1].constData());
    QCOMPARE(sent.captured(1), QStringLiteral("->"));
    QCOMPARE(sent.captured(2), QStringLiteral("AT#CID=1<CR>"));
    QCOMPARE(received.captured(1), QStringLiteral("<-"));
    QCOMPARE(received.captured(2), QStringLiteral("<CR><LF>OK<CR><LF>"));
}

void tst_ModemTrace::fullDiskEndsTheTrace()
{
    // /dev/full can be opened, but every write to it fails for lack of space.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    ModemTrace trace;
    QSignalSpy failed(&trace, &ModemTrace::failed);
    QVERIFY(failed.isValid());
    // Opening succeeds; the disk is full when the first line goes out.
    QVERIFY(trace.openFile(QStringLiteral("/dev/full")));
    trace.record(ModemTrace::Direction::Sent, "ATZ\r");
    QCOMPARE(failed.size(), 1);
    // The signal's first argument is the error text, which must not be empty.
    QVERIFY(!failed.first().first().toString().isEmpty());
    // Told once: nothing more is written.
    trace.record(ModemTrace::Direction::Received, "\r\nOK\r\n");
    QCOMPARE(failed.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ModemTrace)
#include "tst_modemtrace.moc"
