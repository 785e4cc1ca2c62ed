#include <modem/dleframing.h>
#include <voice/voicemethods.h>

#include <QTest>

// Voice data across the port: samples and DLE events in both directions, and the modem's
// list of compression methods.
class tst_VoiceFraming : public QObject
{
    Q_OBJECT

private slots:
    void framedDoublesEveryDle();
    void decodedAtEveryReadBoundary_data();
    void decodedAtEveryReadBoundary();
    void unsignedPcm8000_data();
    void unsignedPcm8000();
};

namespace {

// What a decoder made of a stream: the samples, and each event with the samples before it.
struct Decoded
{
    QByteArray samples;
    QList<QPair<qsizetype, char>> events;
};

Decoded decodeInReads(QByteArrayView stream, const QList<qsizetype> &cuts)
{
    Decoded out;
    DleDecoder decoder([&out](QByteArrayView s) { out.samples += s; },
                       [&out](char code) { out.events.append({out.samples.size(), code}); });
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        decoder.feed(stream.sliced(from, cut - from));
        from = cut;
    }
    decoder.feed(stream.sliced(from));
    return out;
}

} // namespace

void tst_VoiceFraming::framedDoublesEveryDle()
{
    QByteArray samples;
    for (int i = 0; i < 256; ++i)
        samples.append(char(i));
    samples.append("\x10\x10\x03", 3);
    const QByteArray framed = Dle::framed(samples);
    QCOMPARE(framed.size(), samples.size() + 3);
    QCOMPARE(framed.count(char(16)), 6);
    // What goes out decodes to what went in, with no event: a sample 16 followed by 3 is
    // not the end of the data.
    const Decoded back = decodeInReads(framed, {});
    QCOMPARE(back.samples, samples);
    QVERIFY(back.events.isEmpty());
    QCOMPARE(Dle::framed("plain"), QByteArray("plain"));
}

void tst_VoiceFraming::decodedAtEveryReadBoundary_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<QByteArray>("events"); // each event's code
    QTest::addColumn<QList<qsizetype>>("eventsAt"); // samples before each event

    QTest::newRow("samples spelling replies") << QByteArray("\r\nOK\r\nRING\r\n")
                                              << QByteArray("\r\nOK\r\nRING\r\n") << QByteArray()
                                              << QList<qsizetype>();
    QTest::newRow("doubled DLEs") << QByteArray("a\x10\x10\x10\x10" "b", 6)
                                  << QByteArray("a\x10\x10" "b", 4) << QByteArray()
                                  << QList<qsizetype>();
    QTest::newRow("key, silence, end")
            << QByteArray("\x80\x81\x10" "5\x82\x10\x10\x10s\x83\x10\x03", 12)
            << QByteArray("\x80\x81\x82\x10\x83", 5) << QByteArray("5s\x03", 3)
            << QList<qsizetype> {2, 4, 5};
    QTest::newRow("event first") << QByteArray("\x10" "b\x7f", 3) << QByteArray("\x7f", 1)
                                 << QByteArray("b") << QList<qsizetype> {0};
}

// A message holding bytes 16, read in two parts cut at every place, and a byte at a time,
// gives the same samples and events: nothing lost or added where a read ends on a DLE.
void tst_VoiceFraming::decodedAtEveryReadBoundary()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, samples);
    QFETCH(QByteArray, events);
    QFETCH(QList<qsizetype>, eventsAt);

    QList<QList<qsizetype>> cutsList;
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        cutsList.append(QList<qsizetype> {cut});
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        everyByte.append(cut);
    cutsList.append(everyByte);

    for (const QList<qsizetype> &cuts : std::as_const(cutsList)) {
        const Decoded decoded = decodeInReads(stream, cuts);
        QCOMPARE(decoded.samples, samples);
        QCOMPARE(decoded.events.size(), events.size());
        for (qsizetype i = 0; i < events.size(); ++i) {
            QCOMPARE(decoded.events.at(i).second, events.at(i));
            QCOMPARE(decoded.events.at(i).first, eventsAt.at(i));
        }
    }
}

void tst_VoiceFraming::unsignedPcm8000_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("code"); // -1: none

    QTest::newRow("unsigned PCM listed first")
            << QByteArrayList {"AT+VSM=?", "1,\"UNSIGNED PCM\",8,0,(7200,8000),(0),(0)",
                               "128,\"8-BIT LINEAR\",8,0,(7200,8000),(0),(0)",
                               "133,\"LINEAR\",16,0,(7200,8000),(0),(0)", "", "OK"}
            << 1;
    QTest::newRow("8-bit linear, 128")
            << QByteArrayList {"129,\"ADPCM\",4,0,(7200,8000),(0),(0)",
                               "128,\"8-BIT LINEAR\",8,0,(7200,8000,11025),0,0"}
            << 128;
    QTest::newRow("bare rates, prefixed")
            << QByteArrayList {"+VSM: 129,\"IMA ADPCM\",4,0,8000,0,0",
                               "+VSM: 130,\"UNSIGNED PCM\",8,0,8000,0,0"}
            << 130;
    QTest::newRow("a range of rates")
            << QByteArrayList {"4,\"unsigned pcm\",8,0,(7200-11025),0,0"} << 4;
    QTest::newRow("no 8000")
            << QByteArrayList {"1,\"UNSIGNED PCM\",8,0,(7200,11025),0,0",
                               "2,\"8-BIT LINEAR\",8,0,(11025),0,0"}
            << -1;
    QTest::newRow("16-bit unsigned PCM")
            << QByteArrayList {"5,\"UNSIGNED PCM\",16,0,(8000),0,0"} << -1;
    QTest::newRow("other notation") << QByteArrayList {"1;CELP;1;0;(9600)", "OK"} << -1;
    QTest::newRow("nothing") << QByteArrayList {"ERROR"} << -1;
}

void tst_VoiceFraming::unsignedPcm8000()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, code);
    const std::optional<int> found = VoiceMethods::unsignedPcm8000(lines);
    QCOMPARE(found.value_or(-1), code);
}

QTEST_GUILESS_MAIN(tst_VoiceFraming)
#include "tst_voiceframing.moc"
