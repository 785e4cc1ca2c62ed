#include <sim/modemsimulator.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Two starts of the varnel executable: the second hands its request (a tel: link, --dial,
// or only "show the window") to the first over the user's runtime folder, and never writes
// to the modem's port.
class tst_HandOver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void crashedStartLeavesNothingInTheWay();

private:
    void start(QProcess &program, const QStringList &arguments);
    static bool waitForOutput(QProcess &program, QByteArray &output, const QByteArray &text,
                              QProcess::ProcessChannel channel);

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

namespace {
const QByteArray StartUpCommands = "ATZ\rAT#CID=1\r";
} // namespace

void tst_HandOver::init()
{
    QVERIFY(m_dir.isValid());
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
}

void tst_HandOver::start(QProcess &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    // The running one tells what each request did to ToDial; "shown" comes once its
    // window is up.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("*.debug=false;varnel.instance.debug=true"));
    environment.insert(QStringLiteral("VARNEL_REPORT_SHOWN"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir.path());
    program.start(QStringLiteral(VARNEL_BINARY), arguments);
}

bool tst_HandOver::waitForOutput(QProcess &program, QByteArray &output, const QByteArray &text,
                                 QProcess::ProcessChannel channel)
{
    program.setReadChannel(channel);
    return QTest::qWaitFor(
            [&] {
                output += program.readAll();
                return output.contains(text);
            },
            20000);
}

void tst_HandOver::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("handedOver"); // what the first one logs; empty: nothing

    QTest::newRow("tel: link") << QStringList {QStringLiteral("tel:+39-040-555-0199;ext=12")} << 0
                               << QByteArray("handed over: ToDial \"+390405550199\"");
    QTest::newRow("--dial") << QStringList {QStringLiteral("--dial"),
                                            QStringLiteral("(040)555.0199")}
                            << 0 << QByteArray("handed over: ToDial \"0405550199\"");
    QTest::newRow("nothing asked") << QStringList {} << 0 << QByteArray("handed over: show");
    QTest::newRow("not a number") << QStringList {QStringLiteral("tel:040%0D%0AATH")} << 2
                                  << QByteArray();
}

void tst_HandOver::secondStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, handedOver);

    ModemSimulator modem;
    QVERIFY(modem.start());
    const QStringList port = {QStringLiteral("--port"), modem.portName()};
    QProcess first;
    start(first, port);
    QByteArray firstOut;
    QVERIFY2(waitForOutput(first, firstOut, "shown", QProcess::StandardOutput),
             first.readAllStandardError().constData());

    QProcess second;
    start(second, port + arguments);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    const QByteArray secondErrors = second.readAllStandardError();
    QVERIFY2(second.exitCode() == status, secondErrors.constData());

    QByteArray firstErrors;
    if (!handedOver.isEmpty()) {
        QVERIFY2(waitForOutput(first, firstErrors, handedOver, QProcess::StandardError),
                 firstErrors.constData());
    } else {
        QVERIFY2(secondErrors.contains("Cannot dial"), secondErrors.constData());
        // Let a request that should not have been sent arrive, had it been.
        QTest::qWait(200);
        firstErrors += first.readAllStandardError();
        QVERIFY2(!firstErrors.contains("handed over"), firstErrors.constData());
    }
    // Only the first one's start-up ever reached the modem.
    QCOMPARE(modem.received(), StartUpCommands);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
}

// A Varnel killed while waiting for its modem leaves its socket behind. The next start is
// not blocked by it and takes its own number; while it still waits for the modem, a tel:
// link handed to it replaces that number, and the window shows once the modem answers.
void tst_HandOver::crashedStartLeavesNothingInTheWay()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    modem.setSilent(true);
    const QStringList port = {QStringLiteral("--port"), modem.portName()};
    {
        QProcess crashed;
        start(crashed, port);
        QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("ATZ"), 20000);
        crashed.kill();
        QVERIFY(crashed.waitForFinished(10000));
    }
    QVERIFY(QFile::exists(QDir(m_runtime->path()).filePath(QStringLiteral("varnel.socket"))));
    modem.setSilent(false);
    modem.holdReplies(true);
    modem.clearReceived();

    QProcess first;
    start(first, port + QStringList {QStringLiteral("--dial"), QStringLiteral("112")});
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("ATZ"), 20000);
    QByteArray firstErrors;
    QVERIFY2(waitForOutput(first, firstErrors, "from this start: ToDial \"112\"",
                           QProcess::StandardError),
             firstErrors.constData());

    QProcess second;
    start(second, port + QStringList {QStringLiteral("tel:0405550199")});
    QVERIFY(second.waitForFinished(20000));
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    QVERIFY2(waitForOutput(first, firstErrors, "handed over: ToDial \"0405550199\"",
                           QProcess::StandardError),
             firstErrors.constData());

    QByteArray firstOut = first.readAllStandardOutput();
    QVERIFY(!firstOut.contains("shown"));
    modem.holdReplies(false);
    modem.releaseReplies();
    QVERIFY(waitForOutput(first, firstOut, "shown", QProcess::StandardOutput));
    QCOMPARE(modem.received(), StartUpCommands);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_HandOver)
#include "tst_handover.moc"
