/*
 * Tests that Greeting::load turns sound files into the modem's samples. Each case first writes a
 * fixture with libsndfile into the shared m_dir. A file already in the modem's format must come
 * back byte for byte. Other containers, rates and channel counts must give about two seconds of a
 * half-scale tone centred on 128. An unreadable or missing file gives a problem and no samples.
 */
#include <voice/greeting.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <sndfile.h>
#include <vector>

// Greetings from sound files as the modem plays them: 8000 Hz mono 8-bit unsigned.
class tst_Greeting : public QObject
{
    Q_OBJECT

private slots:
    void modemFormatTakenByteForByte();
    void convertedFromOtherFormats_data();
    void convertedFromOtherFormats();
    void unreadableFileNamed();

private:
    // Shared by every test in this object, each using its own file name; the directory is deleted
    // with the object.
    QTemporaryDir m_dir;
};

namespace {

// A 400 Hz tone of `seconds` at rate on channels, written as format.
bool writeTone(const QString &path, int format, int rate, int channels, double seconds)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // For example, 44100 Hz for 2.0 s gives 88200 frames, which is 176400 interleaved floats in
    // stereo.
    const auto frames = sf_count_t(rate * seconds);
    std::vector<float> samples(size_t(frames * channels));
    for (sf_count_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            samples[size_t(f * channels + c)] = 0.5f * float(std::sin(2 * M_PI * 400 * f / rate));
    }
    // sf_writef_float counts frames, not samples, so a short write shows up as a mismatch.
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

} // namespace

void tst_Greeting::modemFormatTakenByteForByte()
{
    // Every byte value, 16 included, in the modem's own format: nothing resampled, scaled or
    // dithered, nothing added before or after.
    QByteArray samples;
    for (int i = 0; i < 8000; ++i)
        samples.append(char((i * 13) & 0xff));
    const QString path = m_dir.filePath(u"own.wav"_qs);
    SF_INFO info {};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY(file);
    // sf_write_raw stores the bytes as given, with no conversion, so the file holds exactly these
    // samples.
    QCOMPARE(sf_write_raw(file, samples.constData(), samples.size()), sf_count_t(samples.size()));
    sf_close(file);

    const Greeting::Samples greeting = Greeting::load(path);
    QVERIFY2(greeting.problem.isEmpty(), qPrintable(greeting.problem));
    QCOMPARE(greeting.samples, samples);
}

void tst_Greeting::convertedFromOtherFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");

    QTest::newRow("WAV 16-bit 44.1 kHz stereo") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 44100 << 2;
    QTest::newRow("FLAC 48 kHz mono") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 48000 << 1;
    QTest::newRow("Ogg Vorbis 22.05 kHz") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 22050 << 1;
    QTest::newRow("WAV 16-bit 8 kHz") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 8000 << 1;
}

void tst_Greeting::convertedFromOtherFormats()
{
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    // The data tag gives each row its own file in the shared directory.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(writeTone(path, format, rate, channels, 2.0));

    const Greeting::Samples greeting = Greeting::load(path);
    QVERIFY2(greeting.problem.isEmpty(), qPrintable(greeting.problem));
    // Two seconds at 8000 a second.
    QVERIFY2(qAbs(greeting.samples.size() - 16000) <= 16,
             qPrintable(QString::number(greeting.samples.size())));
    // A tone at half scale around the unsigned midpoint 128, not silence and not clipped.
    int low = 255;
    int high = 0;
    // Leaves out the first and last 1000 samples, so the ends of the converted tone do not count.
    // The size check above ensures that 15000 samples are present.
    for (const char s : std::as_const(greeting.samples).sliced(1000, 14000)) {
        low = qMin(low, int(uchar(s)));
        high = qMax(high, int(uchar(s)));
    }
    // Half scale around 128 is about 64 to 192; each bound allows roughly 14 either way.
    QVERIFY2(low > 50 && low < 80 && high > 176 && high < 206,
             qPrintable(u"%1..%2"_qs.arg(low).arg(high)));
}

void tst_Greeting::unreadableFileNamed()
{
    const QString path = m_dir.filePath(u"not-sound.wav"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text starts like a RIFF header but holds no valid sound.
    file.write("RIFF nonsense");
    file.close();
    const Greeting::Samples greeting = Greeting::load(path);
    QVERIFY(!greeting.problem.isEmpty());
    QVERIFY(greeting.samples.isEmpty());
    // A file that does not exist must also report a problem.
    QVERIFY(!Greeting::load(m_dir.filePath(u"missing.wav"_qs)).problem.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Greeting)
#include "tst_greeting.moc"
