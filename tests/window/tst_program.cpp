#include <sim/modemsimulator.h>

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
    void unopenablePortEndsWithAnError();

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

// Whatever ports this machine has, each line begins with a device --port can open (what
// identifies it follows after a tab), and nothing else is printed.
void tst_Program::listPortsNamesDevices()
{
    QProcess program;
    start(program, {QStringLiteral("--list-ports")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardOutput())
                                      .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString device = line.section(u'\t', 0, 0);
        QVERIFY2(QFileInfo(device).isAbsolute() && QFileInfo::exists(device), qPrintable(line));
    }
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

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
