/*
 * Checks how the voice classes behave when their sound-file and audio modules cannot be loaded.
 * When run in the build tree, the test copies its own executable to a temporary directory and runs
 * it there with VARNEL_TEST_OUTSIDE set. The copy takes the inCopy path, where each loader,
 * writer, speaker, player and recorder must fail and name the missing module. The parent then
 * requires a zero exit code. It also requires that standard error names each module once, sound
 * before audio.
 */
#include <voice/audio/greetingrecorder.h>
#include <voice/audio/livespeaker.h>
#include <voice/audio/soundplayer.h>
#include <voice/greeting.h>
#include <voice/messagefile.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Sound files and the desktop's audio where their modules cannot be loaded: a copy of this
// test outside the build tree finds none. Reading, recording and playing then fail as an
// unreadable file or a missing device does, saying which module is missing, and each missing
// module is said once on standard error however often it is asked for.
class tst_SoundModules : public QObject
{
    Q_OBJECT
private slots:
    void missingModulesDegrade();

private:
    // This is not a slot, so QTest never runs it directly. It runs only inside the copied process.
    void inCopy();
};

void tst_SoundModules::missingModulesDegrade()
{
    // The variable marks the copy; without this check, the copy would launch a copy of itself.
    if (qEnvironmentVariableIsSet("VARNEL_TEST_OUTSIDE")) {
        inCopy();
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("tst_soundmodules"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QProcess test;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VARNEL_TEST_OUTSIDE"), QStringLiteral("1"));
    test.setProcessEnvironment(environment);
    test.setWorkingDirectory(dir.path());
    // Passing the function name as an argument runs only this test in the child.
    test.start(copy, {QStringLiteral("missingModulesDegrade")});
    QVERIFY(test.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(test.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(test.readAllStandardError());
    // On failure, shows everything the child printed.
    QVERIFY2(test.exitCode() == 0, qPrintable(out + errors));
    QStringList said;
    for (const QString &line : errors.split(u'\n'))
        if (line.startsWith(u"varnel: The module "))
            said << line.section(u' ', 3, 3).section(u'/', -1);
    // inCopy asks for the sound module twice and the audio module three times, so this exact list
    // shows that each module is reported only on first use.
    QCOMPARE(said, (QStringList {QStringLiteral("varnel-sound.so"),
                                 QStringLiteral("varnel-audio.so")}));
}

void tst_SoundModules::inCopy()
{
    // The reason must name the sound module, even though greeting.wav does not exist here either.
    const Greeting::Samples greeting = Greeting::load(QStringLiteral("greeting.wav"));
    QVERIFY2(greeting.problem.contains(u"varnel-sound"), qPrintable(greeting.problem));
    QVERIFY(greeting.samples.isEmpty());

    MessageFile message;
    QString error;
    QVERIFY(!message.open(QStringLiteral("message.wav"), &error));
    QVERIFY2(error.contains(u"varnel-sound"), qPrintable(error));
    QVERIFY(!message.isOpen());
    // A failed open must leave no temporary file behind.
    QVERIFY(!QFile::exists(MessageFile::temporaryPath(QStringLiteral("message.wav"))));

    LiveSpeaker speaker;
    QSignalSpy speakerSpy(&speaker, &LiveSpeaker::unavailable);
    QVERIFY(!speaker.start());
    QCOMPARE(speakerSpy.size(), 1);
    QVERIFY2(speaker.unavailableReason().contains(u"varnel-audio"),
             qPrintable(speaker.unavailableReason()));
    // Feeding after a failed start is accepted, but no playback begins.
    speaker.feed("\x80\x80");
    QVERIFY(!speaker.isPlaying());

    SoundPlayer player;
    QSignalSpy playerSpy(&player, &SoundPlayer::unavailable);
    QVERIFY(!player.playSamples(QByteArray(800, '\x80')));
    QCOMPARE(playerSpy.size(), 1);
    QVERIFY(player.unavailableReason().contains(u"varnel-audio"));
    QVERIFY(!player.isPlaying());

    GreetingRecorder recorder;
    QSignalSpy recorderSpy(&recorder, &GreetingRecorder::unavailable);
    QVERIFY(!recorder.start());
    QCOMPARE(recorderSpy.size(), 1);
    QVERIFY(recorder.unavailableReason().contains(u"varnel-audio"));
    QVERIFY(!recorder.isRecording());
}

QTEST_MAIN(tst_SoundModules)
#include "tst_soundmodules.moc"
