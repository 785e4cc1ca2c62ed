/*
 * Checks how ReceiveBuffer frames reply lines. Bytes go in one at a time through filled(), and
 * lines come out through hasLine() and takeLine(), while held() and count() show what is still
 * waiting. A CR, a LF or CR LF ends a line, and a LF right after a CR adds no line. Bytes with no
 * line end stay held. When unread bytes pile up, the buffer must stay within Capacity and still
 * deliver a reply that comes after them.
 */
#include <modem/receivebuffer.h>

#include <QTest>

// The framing of reply lines, fed byte by byte as the modem sends them.
class tst_ReceiveBuffer : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void fullBufferKeepsNewestBytes_data();
    void fullBufferKeepsNewestBytes();
};

// Appends byte by byte, the way the modem delivers them, so framing is decided as each byte
// arrives.
static ReceiveBuffer filled(const QByteArray &bytes)
{
    ReceiveBuffer buffer;
    for (const char byte : bytes)
        buffer.append(byte);
    return buffer;
}

void tst_ReceiveBuffer::lines_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("echoed command then reply")
            << QByteArray("ATZ\r\r\nOK\r\n") << QByteArrayList {"ATZ", "", "OK"} << QByteArray();
    QTest::newRow("ring right before reply keeps the reply whole")
            << QByteArray("RING\r\nOK\r\n") << QByteArrayList {"RING", "OK"} << QByteArray();
    QTest::newRow("bytes behind a line stay held")
            << QByteArray("OK\r\nRI") << QByteArrayList {"OK"} << QByteArray("RI");
    QTest::newRow("line ended by LF alone")
            << QByteArray("OK\nVCON\n") << QByteArrayList {"OK", "VCON"} << QByteArray();
    QTest::newRow("CR whose LF has not arrived")
            << QByteArray("OK\r") << QByteArrayList {"OK"} << QByteArray();
    QTest::newRow("late LF is an empty line")
            << QByteArray("\nOK\r\n") << QByteArrayList {"", "OK"} << QByteArray();
    QTest::newRow("no line end: nothing taken")
            << QByteArray("VCO") << QByteArrayList {} << QByteArray("VCO");
    QTest::newRow("b is data, not a line end")
            << QByteArray("ab") << QByteArrayList {} << QByteArray("ab");
    QTest::newRow("bytes above 127 pass through")
            << QByteArray("\xa3\xff\r\n") << QByteArrayList {"\xa3\xff"} << QByteArray();
}

void tst_ReceiveBuffer::lines()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, left);

    ReceiveBuffer buffer = filled(received);
    QByteArrayList taken;
    while (buffer.hasLine())
        taken << buffer.takeLine();
    QCOMPARE(taken, lines);
    QCOMPARE(buffer.held().toByteArray(), left);
    // count() must match what is held, so taken lines leave no bytes behind.
    QCOMPARE(buffer.count(), left.size());
}

void tst_ReceiveBuffer::fullBufferKeepsNewestBytes_data()
{
    QTest::addColumn<QByteArray>("old");

    QByteArray rings;
    // Six-byte "RING\r\n" repeated 500 times gives exactly 3000 bytes of unread lines.
    while (rings.size() < 3000)
        rings += "RING\r\n";
    QTest::newRow("unread lines") << rings;
    QTest::newRow("noise without a line end") << QByteArray(2500, 'x');
    // The trailing CR puts a lone CR just before the reply's own "\r\n".
    QTest::newRow("noise then a CR") << QByteArray(999, 'x') + '\r';
}

// Whatever piled up unread, the buffer stays within its bounds and a reply that arrives
// after it is taken whole.
void tst_ReceiveBuffer::fullBufferKeepsNewestBytes()
{
    QFETCH(QByteArray, old);

    ReceiveBuffer buffer;
    for (const char byte : old + "\r\nOK\r\n") {
        buffer.append(byte);
        // The bound is checked after every byte, not only at the end.
        QVERIFY(buffer.count() <= ReceiveBuffer::Capacity);
    }
    // The newest bytes are the ones kept, so the reply's ending survives.
    QVERIFY(buffer.held().endsWith("OK\r\n"));

    QByteArray last;
    while (buffer.hasLine())
        last = buffer.takeLine();
    // Only the last line taken matters: it must be the whole reply, not a cut-off piece.
    QCOMPARE(last, QByteArray("OK"));
    QCOMPARE(buffer.count(), 0);
}

QTEST_GUILESS_MAIN(tst_ReceiveBuffer)
#include "tst_receivebuffer.moc"
