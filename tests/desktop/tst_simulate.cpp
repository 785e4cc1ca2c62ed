#include <sim/modemsimulator.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The varnel executable with the options of this folder: --simulate and the trace.
class tst_Simulate : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void simulatedModemRingsAndEndsWithTheProgram();
    void startUpTrace_data();
    void startUpTrace();

private:
    void start(QProcess &program, const QStringList &arguments);
    QTemporaryDir m_dir;
};

namespace {
// The pids of a process's children, read from /proc.
QList<qint64> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &word : file.readAll().simplified().split(' '))
            if (!word.isEmpty())
                pids << word.toLongLong();
    }
    return pids;
}

bool isRunning(qint64 pid)
{
    // Gone, or a zombie left for init to reap.
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = status.readAll();
    return !stat.mid(stat.lastIndexOf(')') + 2, 1).startsWith('Z');
}

// The trace's lines without their times, e.g. "-> ATZ<CR>".
QByteArrayList traceLines(const QByteArray &text)
{
    QByteArrayList lines;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype arrow =
                line.indexOf(" -> ") >= 0 ? line.indexOf(" -> ") : line.indexOf(" <- ");
        if (arrow == 12) // hh:mm:ss.zzz
            lines << line.mid(arrow + 1);
    }
    return lines;
}
} // namespace

void tst_Simulate::init() { QVERIFY(m_dir.isValid()); }

void tst_Simulate::start(QProcess &program, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("*.debug=false;varnel.remote.debug=true"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir.path());
    program.setProgram(QStringLiteral(VARNEL_BINARY));
    program.setArguments(arguments);
    program.start();
}

// No hardware: the program starts its own simulated modem, reaches the shown window, lists
// the first call, and takes the simulator with it when it is told to end.
void tst_Simulate::simulatedModemRingsAndEndsWithTheProgram()
{
    QProcess program;
    start(program, {QStringLiteral("--simulate"), QStringLiteral("--trace")});
    QVERIFY(program.waitForStarted());

    QByteArray errors;
    // The demo rings a few seconds after caller identification is on.
    QTRY_VERIFY2_WITH_TIMEOUT((errors += program.readAllStandardError()).contains("inbound call"),
                              errors.constData(), 15000);
    const QByteArrayList lines = traceLines(errors);
    const qsizetype cid = lines.indexOf("-> AT#CID=1<CR>");
    QVERIFY2(cid >= 0, errors.constData());
    QVERIFY2(lines.mid(cid + 1).join().contains("OK<CR><LF>"), errors.constData());
    QVERIFY2(errors.contains("NMBR = "), errors.constData());

    const QList<qint64> children = childrenOf(program.processId());
    QCOMPARE(children.size(), 1);
    QVERIFY(isRunning(children.front()));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(children.front()), 5000);
}

void tst_Simulate::startUpTrace_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard error") << false;
    QTest::newRow("file") << true;
}

// A modem's start-up exchange as the trace shows it: each command, then the modem's echo
// and reply, in the order they crossed the line.
void tst_Simulate::startUpTrace()
{
    QFETCH(bool, toFile);
    ModemSimulator modem;
    QVERIFY(modem.start());
    const QString traceFile = m_dir.filePath(QStringLiteral("trace.txt"));
    QStringList arguments = {QStringLiteral("--port"), modem.portName()};
    arguments << (toFile ? QStringList {QStringLiteral("--trace-file"), traceFile}
                         : QStringList {QStringLiteral("--trace")});

    QProcess program;
    start(program, arguments);
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    auto trace = [&] {
        errors += program.readAllStandardError();
        if (!toFile)
            return errors;
        QFile file(traceFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().size() == 2, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(trace().endsWith("OK<CR><LF>\n"), trace().constData(), 10000);

    const QByteArrayList lines = traceLines(trace());
    // The simulator echoes as a modem does; how the bytes are cut into reads varies.
    const qsizetype cid = lines.indexOf("-> AT#CID=1<CR>");
    QVERIFY2(lines.value(0) == "-> ATZ<CR>" && cid > 1, lines.join('\n').constData());
    QByteArray firstReply;
    for (const QByteArray &line : lines.mid(1, cid - 1)) {
        QVERIFY2(line.startsWith("<- "), lines.join('\n').constData());
        firstReply += line.mid(3);
    }
    QByteArray secondReply;
    for (const QByteArray &line : lines.mid(cid + 1)) {
        QVERIFY2(line.startsWith("<- "), lines.join('\n').constData());
        secondReply += line.mid(3);
    }
    QCOMPARE(firstReply, "ATZ<CR><CR><LF>OK<CR><LF>");
    QCOMPARE(secondReply, "AT#CID=1<CR><CR><LF>OK<CR><LF>");
    QCOMPARE(errors.contains(" -> "), !toFile);

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_Simulate)
#include "tst_simulate.moc"
