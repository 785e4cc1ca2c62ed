#include <voice/audio/greetingrecorder.h>
#include <voice/audio/livespeaker.h>
#include <voice/audio/modemsound.h>
#include <voice/audio/soundplayer.h>
#include <voice/greeting.h>

#include <QAudioDevice>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

// The desktop's speakers and microphone for voice: the modem's sound turned into what a
// device takes, greetings kept as WAV files, and a desktop without any sound device.
class tst_VoiceAudio : public QObject
{
    Q_OBJECT
private slots:
    void conversionIgnoresChunkBoundaries_data();
    void conversionIgnoresChunkBoundaries();
    void savedGreetingReadsBackUnchanged_data();
    void savedGreetingReadsBackUnchanged();
    void noDeviceSaysWhy();
    void unreadableFileIsNamed();
};

namespace {

QByteArray ramp(qsizetype size)
{
    QByteArray samples(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        samples[i] = char(i * 37 % 256);
    return samples;
}

QAudioFormat formatOf(int rate, int channels, QAudioFormat::SampleFormat type)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(type);
    return format;
}

} // namespace

void tst_VoiceAudio::conversionIgnoresChunkBoundaries_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::newRow("modem's own") << ModemSound::format();
    QTest::newRow("48 kHz stereo 16-bit") << formatOf(48000, 2, QAudioFormat::Int16);
    QTest::newRow("44.1 kHz mono float") << formatOf(44100, 1, QAudioFormat::Float);
    QTest::newRow("22.05 kHz stereo 32-bit") << formatOf(22050, 2, QAudioFormat::Int32);
}

// Samples arrive in chunks of any size: playing them chunk by chunk gives the device the
// same frames as playing them at once, as many as the play time takes, and the same sound.
void tst_VoiceAudio::conversionIgnoresChunkBoundaries()
{
    QFETCH(QAudioFormat, format);
    const QByteArray samples = ramp(8000);
    const QByteArray whole = ModemSound::ToDevice(format).convert(samples);
    QCOMPARE(whole.size(), format.bytesForDuration(1000000));
    for (const qsizetype chunk : {1, 7, 160, 333}) {
        ModemSound::ToDevice convert(format);
        QByteArray pieces;
        for (qsizetype at = 0; at < samples.size(); at += chunk)
            pieces += convert.convert(QByteArrayView(samples).sliced(at).first(
                    qMin(chunk, samples.size() - at)));
        QCOMPARE(pieces, whole);
    }
    // Each sample is heard as itself: the device's first frame of each is its level.
    const int frames = format.sampleRate() / 100; // 10 ms
    const std::vector<float> mono = ModemSound::toMono(whole, format);
    for (int i = 0; i < frames; ++i) {
        const float level = float(quint8(samples[qsizetype(i) * 8000 / format.sampleRate()]) - 128)
                / 128.0f;
        QVERIFY2(qAbs(mono[size_t(i)] - level) < 0.01f, qPrintable(QString::number(i)));
    }
}

void tst_VoiceAudio::savedGreetingReadsBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("samples");
    QTest::newRow("even") << ramp(16000);
    // A RIFF chunk of odd length is padded; the pad is not a sample.
    QTest::newRow("odd") << ramp(8001);
    QTest::newRow("bytes 16 and silence") << QByteArray("\x10\x10\x80\x80\x10", 5);
}

void tst_VoiceAudio::savedGreetingReadsBackUnchanged()
{
    QFETCH(QByteArray, samples);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"greeting.wav"_s);
    QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // replaced, not refused
    QString error;
    QVERIFY2(ModemSound::saveWav(path, samples, &error), qPrintable(error));
    const Greeting::Samples read = Greeting::load(path);
    QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
    QCOMPARE(read.samples, samples);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {u"greeting.wav"_s});
}

// No speakers and no microphone, as on a server or in CI: each says why, once, in words for
// the user, and goes on working when asked again.
void tst_VoiceAudio::noDeviceSaysWhy()
{
    LiveSpeaker speaker;
    speaker.setDevice(QAudioDevice());
    QSignalSpy speakerSpy(&speaker, &LiveSpeaker::unavailable);
    QVERIFY(!speaker.start());
    QCOMPARE(speakerSpy.size(), 1);
    QVERIFY(speakerSpy.first().first().toString().contains(u"speakers"));
    QCOMPARE(speaker.unavailableReason(), speakerSpy.first().first().toString());
    QVERIFY(!speaker.isPlaying());
    speaker.feed(ramp(800)); // taken and dropped
    speaker.stop();

    SoundPlayer player;
    player.setDevice(QAudioDevice());
    QSignalSpy playerSpy(&player, &SoundPlayer::unavailable);
    QVERIFY(!player.playSamples(ramp(800)));
    QCOMPARE(playerSpy.size(), 1);
    QVERIFY(player.unavailableReason().contains(u"speakers"));
    QVERIFY(!player.isPlaying());

    GreetingRecorder recorder;
    recorder.setDevice(QAudioDevice());
    QSignalSpy recorderSpy(&recorder, &GreetingRecorder::unavailable);
    QSignalSpy stopped(&recorder, &GreetingRecorder::stopped);
    QVERIFY(!recorder.start());
    QCOMPARE(recorderSpy.size(), 1);
    QVERIFY(recorder.unavailableReason().contains(u"microphone"));
    QVERIFY(!recorder.isRecording());
    recorder.stop();
    QCOMPARE(stopped.size(), 0);
    QVERIFY(recorder.samples().isEmpty());
}

void tst_VoiceAudio::unreadableFileIsNamed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"not sound.wav"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("no sound here") > 0);
    file.close();
    SoundPlayer player;
    QSignalSpy spy(&player, &SoundPlayer::unavailable);
    QVERIFY(!player.playFile(path));
    QCOMPARE(spy.size(), 1);
    QVERIFY2(player.unavailableReason().contains(u"not sound.wav"),
             qPrintable(player.unavailableReason()));
}

QTEST_MAIN(tst_VoiceAudio)
#include "tst_voiceaudio.moc"
