#include <sim/modemsimulator.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The varnel executable as a user starts it.
class tst_Program : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void informationOptions_data();
    void informationOptions();
    void listPortsNamesDevices();
    void silentModemCanBeStopped_data();
    void silentModemCanBeStopped();
    void floodOfKeyCodesCanBeStopped();
    void unopenablePortEndsWithAnError();
    void unwritableTraceEndsWithAnError();

private:
    void start(QProcess &program, const QStringList &arguments);
    QTemporaryDir m_dir;
};

void tst_Program::init() { QVERIFY(m_dir.isValid()); }

void tst_Program::start(QProcess &program, const QStringList &arguments)
{
    program.setWorkingDirectory(m_dir.path());
    program.setProgram(QStringLiteral(VARNEL_BINARY));
    program.setArguments(arguments);
    program.start();
}

void tst_Program::informationOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral(VARNEL_VERSION);
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("--list-ports");
    QTest::newRow("help names the port option")
            << QStringLiteral("--help") << QStringLiteral("--port <device>");
}

void tst_Program::informationOptions()
{
    QFETCH(QString, option);
    QFETCH(QString, printed);
    QProcess program;
    start(program, {option});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(QString::fromLocal8Bit(program.readAllStandardOutput()).contains(printed),
             qPrintable(printed));
}

// Whatever ports this machine has, each line is a device --port can open, and nothing
// else is printed.
void tst_Program::listPortsNamesDevices()
{
    QProcess program;
    start(program, {QStringLiteral("--list-ports")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardOutput())
                                      .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        QVERIFY2(QFileInfo(line).isAbsolute() && QFileInfo::exists(line), qPrintable(line));
}

void tst_Program::silentModemCanBeStopped_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A modem that never answers: the program says where it waits and ends cleanly on a signal.
void tst_Program::silentModemCanBeStopped()
{
    QFETCH(int, signalNumber);
    ModemSimulator modem;
    QVERIFY(modem.start());
    modem.holdReplies(true);

    QProcess program;
    start(program, {QStringLiteral("--port"), modem.portName()});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("ATZ"), 10000);
    QByteArray errors;
    QTRY_VERIFY2(
            (errors += program.readAllStandardError()).contains(modem.portName().toLocal8Bit()),
            errors.constData());
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Only the first command was sent: the wait for its reply ended, nothing went on.
    QCOMPARE(modem.commands(), QByteArrayList {"ATZ"});
}

// 10,000 key codes in one burst: the program takes them all in a moment, not minutes at
// full load, and ends on SIGTERM right after.
void tst_Program::floodOfKeyCodesCanBeStopped()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    QProcess program;
    const QString trace = m_dir.filePath(QStringLiteral("flood.trace"));
    start(program,
          {QStringLiteral("--port"), modem.portName(), QStringLiteral("--trace-file"), trace});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("AT#CID=1"), 10000);

    // A number ten thousand digits long, as a caller leaning on the keys would send it.
    constexpr int Keys = 10000;
    QByteArray burst;
    for (int i = 0; i < Keys; ++i)
        burst += ModemSimulator::keyCode(char('0' + i % 10));
    modem.send(burst);
    // The program reads the port's next bytes only once it has handled the ones before.
    const auto keysRead = [&trace] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("<DLE>")) : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(keysRead(), Keys, 10000);
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 10000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void tst_Program::unopenablePortEndsWithAnError()
{
    const QString missing = m_dir.filePath(QStringLiteral("no-such-modem"));
    QProcess program;
    start(program, {QStringLiteral("--port"), missing});
    QVERIFY(program.waitForStarted());
    QByteArray error;
    QTRY_VERIFY_WITH_TIMEOUT((error += program.readAllStandardError()).contains("no-such-modem"),
                             10000);
    // The error is also shown in a dialog; ending the program from outside closes it.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
}

// The disk fills up under the trace: the program says so and ends with status 1.
void tst_Program::unwritableTraceEndsWithAnError()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    ModemSimulator modem;
    QVERIFY(modem.start());
    QProcess program;
    start(program,
          {QStringLiteral("--port"), modem.portName(), QStringLiteral("--trace-file"),
           QStringLiteral("/dev/full")});
    QVERIFY(program.waitForStarted());
    QByteArray error;
    QTRY_VERIFY2_WITH_TIMEOUT((error += program.readAllStandardError())
                                      .contains("Cannot write the trace to /dev/full"),
                              error.constData(), 10000);
    // The error is also shown in a dialog; ending the program from outside closes it.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
}

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
