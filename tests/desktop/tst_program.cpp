#include <sim/modemsimulator.h>

#include "../testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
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
    void libraryInWorkingFolderIgnored();
    void listPortsNamesDevices();
    void silentModemCanBeStopped_data();
    void silentModemCanBeStopped();
    void floodOfKeyCodesCanBeStopped();
    void startLoadsNoOptionalLibrary();
    void unopenablePortEndsWithAnError();
    void importAndExportWithoutADisplay();
    void contactsFailures_data();
    void contactsFailures();
    void unwritableTraceEndsWithAnError();
    void screeningRulesWithoutADisplay_data();
    void screeningRulesWithoutADisplay();
    void unwritableRulesEndWithAnError();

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

// The working folder holds the user's phone book, not the program's libraries: a file there
// named as one of them is never loaded in their place.
void tst_Program::libraryInWorkingFolderIgnored()
{
    for (const char *name : {"libQt6Core.so.6", "libc.so.6", "libphonenumber.so.8"}) {
        QFile planted(m_dir.filePath(QLatin1StringView(name)));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("not a library");
    }
    QProcess program;
    start(program, {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(program.readAllStandardOutput()).contains(
            QStringLiteral(VARNEL_VERSION)));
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

// The number rules, the speech engine, sound files and the desktop's audio bring large
// libraries of their own: a start with the default settings, its window up and waiting for
// calls, has loaded none of them.
void tst_Program::startLoadsNoOptionalLibrary()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    QProcess program;
    start(program, {QStringLiteral("--port"), modem.portName()});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(modem.commands().contains("AT#CID=1"), 10000);

    const QString mapsPath = QStringLiteral("/proc/%1/maps").arg(program.processId());
    auto loaded = [&] {
        QFile maps(mapsPath);
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    // The window is shown as the last start-up command is answered; looked at for a while
    // after, the program waiting for calls.
    for (int look = 0; look < 5; ++look) {
        QTest::qWait(200);
        QCOMPARE(program.state(), QProcess::Running);
        const QByteArray maps = loaded();
        QVERIFY2(maps.contains("libQt6Widgets"), qPrintable(mapsPath)); // the right process
        for (const char *library : {"libphonenumber", "libQt6TextToSpeech", "libsndfile",
                                    "libsamplerate", "libQt6Multimedia", "libpulse"})
            QVERIFY2(!maps.contains(library), library);
    }

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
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

namespace {

// No display at all: a program that made a window here would fail to start.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1StringView(name));
    return environment;
}
} // namespace

void tst_Program::importAndExportWithoutADisplay()
{
    QVERIFY(writeFile(m_dir.filePath(u"people.csv"_qs),
                      "First Name,Last Name,Mobile Phone,Home Phone\r\n"
                      "Maria,Rossi,+39 340 555 0101,040 555 0100\r\nNo,Number,,\r\n"));
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    start(program, {u"--import"_qs, u"people.csv"_qs});
    QVERIFY(program.waitForFinished(10000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(printed.contains(u"added line 2 \"Maria Rossi (mobile)\": +393405550101"_qs),
             qPrintable(printed));
    QVERIFY2(printed.contains(u"left out line 3 \"No Number\": no phone number"_qs),
             qPrintable(printed));
    const QByteArray book = fileBytes(m_dir.filePath(u"PBook.KDX"_qs));
    QCOMPARE(book,
             QByteArray("\"Maria Rossi (home)\",\"0405550100\"\r\n"
                        "\"Maria Rossi (mobile)\",\"+393405550101\"\r\n"));

    start(program, {u"--export"_qs, u"all.vcf"_qs});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    // The two entries of one contact are one vCard again.
    QVERIFY(fileBytes(m_dir.filePath(u"all.vcf"_qs))
                    .contains("FN:Maria Rossi\r\nTEL;VALUE=uri;TYPE=home:tel:0405550100\r\n"
                              "TEL;VALUE=uri;TYPE=cell:tel:+393405550101\r\nEND:VCARD\r\n"));
    QCOMPARE(fileBytes(m_dir.filePath(u"PBook.KDX"_qs)), book);
}

void tst_Program::contactsFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<int>("status");
    QTest::newRow("import of a missing file")
            << QStringList {u"--import"_qs, u"missing.vcf"_qs} << QByteArray("missing.vcf") << 1;
    QTest::newRow("import of no contacts")
            << QStringList {u"--import=notes.csv"_qs} << QByteArray("notes.csv") << 1;
    QTest::newRow("export into a missing folder")
            << QStringList {u"--export"_qs, u"no/such/folder.csv"_qs} << QByteArray("folder.csv")
            << 1;
    QTest::newRow("export of an unknown kind")
            << QStringList {u"--export"_qs, u"book.txt"_qs} << QByteArray(".vcf") << 1;
    // A mistake on the command line, not a file that failed: the usage status.
    QTest::newRow("both at once") << QStringList {u"--import"_qs, u"a.vcf"_qs, u"--export"_qs,
                                                  u"b.vcf"_qs}
                                  << QByteArray("exclude") << 2;
}

void tst_Program::contactsFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    const QByteArray book("\"Old\",\"1\"\r\n");
    QVERIFY(writeFile(m_dir.filePath(u"PBook.KDX"_qs), book));
    QVERIFY(writeFile(m_dir.filePath(u"notes.csv"_qs), "Title,Text\r\nShopping,milk\r\n"));
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    start(program, arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QTEST(program.exitCode(), "status");
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains(said), errors.constData());
    QCOMPARE(fileBytes(m_dir.filePath(u"PBook.KDX"_qs)), book);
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

namespace {
const QByteArray Header = "pattern,action,note\r\n";
const QByteArray Missing = "<missing>";
} // namespace

void tst_Program::screeningRulesWithoutADisplay_data()
{
    QTest::addColumn<QByteArray>("before"); // screening.csv; Missing: no file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QByteArray>("said"); // on standard error; empty: nothing
    QTest::addColumn<QByteArray>("after");

    const QByteArray mixed = Header + "0401234,ring,Anna\r\nnot a rule\r\n040-555-0199,reject,\r\n"
            + "P,quiet,\"withheld, mostly\"\r\n";
    QTest::newRow("block makes the file") << Missing << QStringList {u"--block"_qs, u"0900*"_qs}
                                          << 0 << QByteArray() << QByteArray()
                                          << Header + "0900*,reject,\r\n";
    QTest::newRow("block keeps every other line")
            << mixed << QStringList {u"--block=P"_qs} << 0 << QByteArray() << QByteArray()
            << mixed + "P,reject,\r\n";
    QTest::newRow("unblock, written another way")
            << mixed << QStringList {u"--unblock"_qs, u"0405550199"_qs} << 0 << QByteArray()
            << QByteArray()
            << Header + "0401234,ring,Anna\r\nnot a rule\r\nP,quiet,\"withheld, mostly\"\r\n";
    QTest::newRow("unblock of no rule")
            << mixed << QStringList {u"--unblock"_qs, u"0900*"_qs} << 1 << QByteArray()
            << QByteArray("varnel: no rule for 0900* in screening.csv") << mixed;
    QTest::newRow("unblock without a file")
            << Missing << QStringList {u"--unblock"_qs, u"P"_qs} << 1 << QByteArray()
            << QByteArray("no rule for P") << Missing;
    QTest::newRow("list") << mixed << QStringList {u"--list-rules"_qs} << 0
                          << QByteArray("0401234,ring,Anna\n040-555-0199,reject,\n"
                                        "P,quiet,\"withheld, mostly\"\n")
                          << QByteArray("screening.csv, line 3: it has 1 fields") << mixed;
    QTest::newRow("list without a file") << Missing << QStringList {u"--list-rules"_qs} << 0
                                         << QByteArray() << QByteArray() << Missing;
    QTest::newRow("not a pattern")
            << mixed << QStringList {u"--block"_qs, u"0900,ring"_qs} << 2 << QByteArray()
            << QByteArray("--block: \"0900,ring\" is neither a number, a prefix ending in *, "
                          "nor P, O or -.")
            << mixed;
    QTest::newRow("unblock, not a pattern")
            << Missing << QStringList {u"--unblock"_qs, u"spam"_qs} << 2 << QByteArray()
            << QByteArray("--unblock: \"spam\" is neither") << Missing;
    QTest::newRow("with another action")
            << Missing << QStringList {u"--block"_qs, u"1"_qs, u"--export"_qs, u"all.csv"_qs}
            << 2 << QByteArray() << QByteArray("rules file alone") << Missing;
    QTest::newRow("two at once")
            << Missing << QStringList {u"--block"_qs, u"1"_qs, u"--list-rules"_qs} << 2
            << QByteArray() << QByteArray("exclude each other") << Missing;
    QTest::newRow("two patterns")
            << Missing << QStringList {u"--block"_qs, u"1"_qs, u"--block"_qs, u"2"_qs} << 2
            << QByteArray() << QByteArray("one pattern at a time") << Missing;
}

// --block, --unblock and --list-rules on screening.csv in the working folder, from a terminal
// without a display.
void tst_Program::screeningRulesWithoutADisplay()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, printed);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, after);
    const QString rules = m_dir.filePath(u"screening.csv"_qs);
    QFile::remove(rules);
    if (before != Missing)
        QVERIFY(writeFile(rules, before));

    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    start(program, arguments);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(said.isEmpty() ? !errors.contains("varnel:") : errors.contains(said),
             errors.constData());
    QTEST(program.exitCode(), "status");
    QCOMPARE(program.readAllStandardOutput(), printed);
    QCOMPARE(QFile::exists(rules) ? fileBytes(rules) : Missing, after);
}

// A rules file that cannot be written: status 1 and the system's reason, nothing changed.
void tst_Program::unwritableRulesEndWithAnError()
{
    const QString rules = m_dir.filePath(u"screening.csv"_qs);
    QVERIFY(QDir(m_dir.path()).mkpath(u"screening.csv"_qs));
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    start(program, {u"--block"_qs, u"0900*"_qs});
    QVERIFY(program.waitForFinished(10000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(errors.contains("varnel: cannot write " + rules.toUtf8() + ": "), errors.constData());
    QVERIFY(QFileInfo(rules).isDir());
}

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"