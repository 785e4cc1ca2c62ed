#include <remote/callercheck.h>

#include <QTest>

// The check of caller identification on byte streams as modems send them: which finding each
// gives, however the port cuts the bytes, and what it keeps of a flood.
class tst_CallerCheck : public QObject
{
    Q_OBJECT
private slots:
    void findings_data();
    void findings();
    void linesMarked();
    void endsOnSecondRingOrStop();
    void floodIsBounded();
};

using Finding = CallerCheck::Finding;
using Kind = CallerCheck::Kind;
Q_DECLARE_METATYPE(CallerCheck::Finding)

namespace {

const QByteArray Ring = "\r\nRING\r\n";

// Feeds bytes in pieces of size chunk (the whole at once for 0).
CallerCheck fed(const QByteArray &bytes, int chunk)
{
    CallerCheck check;
    if (chunk == 0) {
        check.feed(bytes);
        return check;
    }
    for (qsizetype i = 0; i < bytes.size(); i += chunk)
        check.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(chunk, bytes.size() - i)));
    return check;
}

} // namespace

void tst_CallerCheck::findings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Finding>("finding");
    QTest::addColumn<QByteArray>("unread"); // the first line found unread, if any

    QTest::newRow("spaced") << Ring + "DATE = 0321\r\nTIME = 1405\r\nNMBR = 0401234567\r\n"
                    "NAME = JOHN DOE\r\n" + Ring
                            << Finding::Understood << QByteArray();
    QTest::newRow("compact") << Ring + "DATE=0321\r\nNMBR=0401234567\r\n" + Ring
                             << Finding::Understood << QByteArray();
    // The block before the first RING, sent since the check began, is the call's.
    QTest::newRow("before ring") << "\r\nDATE = 0321\r\nNMBR = 0401234567\r\n" + Ring + Ring
                                 << Finding::Understood << QByteArray();
    QTest::newRow("withheld") << Ring + "NMBR = P\r\n" + Ring << Finding::Understood
                              << QByteArray();
    QTest::newRow("none") << Ring + Ring << Finding::NoCallerId << QByteArray();
    // Replies, echoes and ring cadence reports are the modem's own talk, not a caller's.
    QTest::newRow("none, modem talk")
            << "AT#CID=1\r\r\nOK\r\n" + Ring + "DRON=5\r\nDROF=40\r\nCONNECT 9600\r\n" + Ring
            << Finding::NoCallerId << QByteArray();
    QTest::newRow("colon") << Ring + "NMBR:0401234567\r\n" + Ring << Finding::Unread
                           << QByteArray("NMBR:0401234567");
    QTest::newRow("other word") << Ring + "CALLER: 0401234567\r\n" + Ring << Finding::Unread
                                << QByteArray("CALLER: 0401234567");
    QTest::newRow("lower case") << Ring + "nmbr = 0401234567\r\n" + Ring << Finding::Unread
                                << QByteArray("nmbr = 0401234567");
    QTest::newRow("hex block") << Ring + "80200108303332313134303502\r\n" + Ring
                               << Finding::Unread << QByteArray("80200108303332313134303502");
    // One line read and one not: part of what the network sent is lost.
    QTest::newRow("read and unread") << Ring + "NMBR = 0401234567\r\nNAME:JOHN\r\n" + Ring
                                     << Finding::Unread << QByteArray("NAME:JOHN");
    QTest::newRow("no ring") << QByteArray("NMBR = 0401234567\r\n") << Finding::NoCall
                             << QByteArray();
}

void tst_CallerCheck::findings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Finding, finding);
    QFETCH(QByteArray, unread);
    // Whole, byte by byte (a RING split across reads), and in pieces of three.
    for (const int chunk : {0, 1, 3}) {
        const CallerCheck check = fed(bytes, chunk);
        QCOMPARE(check.finding(), finding);
        QByteArray firstUnread;
        for (const CallerCheck::Line &line : check.lines()) {
            if (line.kind == Kind::Unread && firstUnread.isEmpty())
                firstUnread = line.text;
        }
        QCOMPARE(firstUnread, unread);
        if (!unread.isEmpty())
            QVERIFY(check.report().contains(QString::fromLatin1(unread)));
    }
}

void tst_CallerCheck::linesMarked()
{
    CallerCheck check;
    check.feed("OK\r\n" + Ring + "NMBR = 0401234567\r\nCALLER 555\x01\r\n");
    // A key code's mark and its code are no text of the line.
    check.feed("NA\x10" "1ME = ANN\r\n" + Ring);
    const QList<CallerCheck::Line> lines = check.lines();
    QCOMPARE(lines.size(), 6);
    const QList<std::pair<QByteArray, Kind>> expected = {
            {"OK", Kind::Reply},           {"RING", Kind::Ring},
            {"NMBR = 0401234567", Kind::CallerId}, {"CALLER 555\x01", Kind::Unread},
            {"NAME = ANN", Kind::CallerId},  {"RING", Kind::Ring}};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].text, expected[i].first);
        QCOMPARE(lines[i].kind, expected[i].second);
    }
    QVERIFY(lines[2].understood());
    QVERIFY(!lines[3].understood());
    QVERIFY(check.report().contains(u"CALLER 555<0x01>\n"));
}

void tst_CallerCheck::endsOnSecondRingOrStop()
{
    CallerCheck check;
    check.feed(Ring);
    QVERIFY(check.hasRung());
    QVERIFY(!check.isOver());
    check.feed(Ring + "NMBR = 0401234567\r\n");
    QVERIFY(check.isOver());
    // What follows the second RING is the next call's.
    QCOMPARE(check.lines().size(), 2);
    QCOMPARE(check.finding(), Finding::NoCallerId);

    CallerCheck stopped;
    stopped.feed(Ring + "NMBR = 0401234567\r\n");
    stopped.stop();
    stopped.feed("CALLER: 1234\r\n" + Ring);
    QVERIFY(stopped.isOver());
    QCOMPARE(stopped.finding(), Finding::Understood);
}

void tst_CallerCheck::floodIsBounded()
{
    CallerCheck check;
    // Before the first RING only the latest lines are kept: the oldest belong to no call.
    for (int i = 0; i < 1000; ++i)
        check.feed(QByteArray("NOISE\r\n"));
    QCOMPARE(check.lines().size(), CallerCheck::MaxLinesBeforeRing);
    check.feed(Ring);
    // A line that never ends, then many lines between the RINGs.
    check.feed(QByteArray(100000, 'X'));
    check.feed("\r\n");
    for (int i = 0; i < 1000; ++i)
        check.feed(QByteArray("NOISE\r\n"));
    QCOMPARE(check.lines().size(), CallerCheck::MaxLines);
    for (const CallerCheck::Line &line : check.lines())
        QVERIFY(line.text.size() <= CallerCheck::MaxLineLength);
    QVERIFY(check.linesLeftOut() > 0);
    // The second RING still ends the check when it is among the lines left out.
    check.feed(Ring);
    QVERIFY(check.isOver());
    QVERIFY(check.report().contains(u"more lines left out"));
}

QTEST_GUILESS_MAIN(tst_CallerCheck)
#include "tst_callercheck.moc"
