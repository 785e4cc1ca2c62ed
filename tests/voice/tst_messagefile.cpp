#include <voice/messagefile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Messages as files: the modem's samples unchanged in a WAV file that takes its name when
// complete, playable after a crash, and a refusing disk reported.
class tst_MessageFile : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void samplesKeptUnchanged();
    void crashLeavesPlayableFile();
    void fullDiskReported();
};

namespace {

QByteArray samplesOf(int count)
{
    QByteArray samples(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        samples[i] = char((i * 7) & 0xff); // every byte value, 16 included
    return samples;
}

struct Sound
{
    SF_INFO info {};
    QByteArray samples;
};

// The file as a player reads it.
Sound play(const QString &path)
{
    Sound sound;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sound.info);
    if (!file)
        return sound;
    sound.samples.resize(sound.info.frames);
    sound.samples.resize(sf_read_raw(file, sound.samples.data(), sound.samples.size()));
    sf_close(file);
    return sound;
}

// Runs work in a child process, which ends without any clean-up; its exit status.
template<typename Work>
int inChild(Work work)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void tst_MessageFile::fileName_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");

    QTest::newRow("digits") << u"0405550199"_qs << u"2026-12-14_093005_0405550199.wav"_qs;
    QTest::newRow("international") << u"+39 040 555 0199"_qs
                                   << u"2026-12-14_093005_+390405550199.wav"_qs;
    QTest::newRow("none") << QString() << u"2026-12-14_093005_-.wav"_qs;
    QTest::newRow("withheld") << u"P"_qs << u"2026-12-14_093005_P.wav"_qs;
    QTest::newRow("a path") << u"../../.config/x"_qs << u"2026-12-14_093005_configx.wav"_qs;
    QTest::newRow("nothing usable") << u"/.. *"_qs << u"2026-12-14_093005_-.wav"_qs;
}

void tst_MessageFile::fileName()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    const QDateTime started(QDate(2026, 12, 14), QTime(9, 30, 5));
    QCOMPARE(MessageFile::fileName(started, number), name);
}

void tst_MessageFile::samplesKeptUnchanged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"m.wav"_qs);
    const QByteArray samples = samplesOf(3 * MessageFile::SampleRate + 123);
    MessageFile file;
    QString error;
    QVERIFY2(file.open(path, &error), qPrintable(error));
    // Until it is complete the file is not there under its own name.
    for (qsizetype at = 0; at < samples.size(); at += 997)
        QVERIFY2(file.append(QByteArrayView(samples).sliced(at, qMin(997, samples.size() - at)),
                             &error),
                 qPrintable(error));
    QVERIFY(!QFile::exists(path));
    QVERIFY2(file.finish(&error), qPrintable(error));
    QVERIFY(!QFile::exists(MessageFile::temporaryPath(path)));

    const Sound sound = play(path);
    QCOMPARE(sound.info.channels, 1);
    QCOMPARE(sound.info.samplerate, 8000);
    QCOMPARE(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    QCOMPARE(sound.samples, samples);
}

void tst_MessageFile::crashLeavesPlayableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"m.wav"_qs);
    const QByteArray samples = samplesOf(2 * MessageFile::SampleRate + 4000);
    const int status = inChild([&] {
        MessageFile file;
        if (!file.open(path, nullptr))
            return 1;
        for (qsizetype at = 0; at < samples.size(); at += 160) {
            if (!file.append(QByteArrayView(samples).sliced(at, 160), nullptr))
                return 2;
        }
        _exit(0); // before the file is closed, as in a crash
    });
    QCOMPARE(status, 0);
    QVERIFY(!QFile::exists(path));

    QCOMPARE(MessageFile::recoverLeftovers(dir.path()), QStringList {path});
    const Sound sound = play(path);
    QCOMPARE(sound.info.samplerate, 8000);
    QVERIFY2(sound.samples.size() >= 2 * MessageFile::SampleRate,
             qPrintable(QString::number(sound.samples.size())));
    QCOMPARE(sound.samples, samples.first(sound.samples.size()));
    // The header counts them too, for players that trust it rather than the file's length.
    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(128);
    const qsizetype data = head.indexOf("data");
    QVERIFY(data > 0);
    const auto *size = reinterpret_cast<const uchar *>(head.constData() + data + 4);
    const quint32 counted = size[0] | size[1] << 8 | size[2] << 16 | quint32(size[3]) << 24;
    QVERIFY2(counted >= 2 * MessageFile::SampleRate && counted <= quint32(samples.size()),
             qPrintable(QString::number(counted)));
}

void tst_MessageFile::fullDiskReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"m.wav"_qs);
    // The child may write no more than 20,000 bytes: past that, as on a full disk, the
    // system refuses the write.
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        MessageFile file;
        QString error;
        if (!file.open(path, &error))
            return 1;
        const QByteArray second = samplesOf(MessageFile::SampleRate);
        for (int i = 0; i < 10; ++i) {
            if (!file.append(second, &error))
                return error.isEmpty() ? 3 : 0;
        }
        return 2;
    });
    QCOMPARE(status, 0);
}

QTEST_GUILESS_MAIN(tst_MessageFile)
#include "tst_messagefile.moc"
