#include <sim/modemsimulator.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The varnel executable as a user starts it: what the command line accepts, and how the
// settings file and the options decide the port and the command set.
class tst_ProgramStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void settings_data();
    void settings();
    void simulatorSpeaksTheSetAsked_data();
    void simulatorSpeaksTheSetAsked();
    void staleLockIsRemoved();

private:
    QString settingsPath() const { return m_dir->filePath(QStringLiteral("varnel/varnel.conf")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ProgramStart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ProgramStart::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed"); // on standard error for status 2, else output

    // One line of reason and a pointer to --help: the whole usage would bury the reason.
    const QString usage = QStringLiteral("\nTry 'varnel --help' for more information.\n");
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--bogus")} << 2 << usage;
    QTest::newRow("unknown option named")
            << QStringList {QStringLiteral("--bogus")} << 2 << QStringLiteral("'bogus'");
    QTest::newRow("stray argument") << QStringList {QStringLiteral("hello")} << 2 << usage;
    QTest::newRow("device without --port") << QStringList {QStringLiteral("/dev/ttyACM0")} << 2
                                           << QStringLiteral("did you mean --port /dev/ttyACM0?");
    QTest::newRow("bad command set")
            << QStringList {QStringLiteral("--command-set"), QStringLiteral("klingon")} << 2
            << QStringLiteral("--command-set takes hash, v253, auto, not 'klingon'");
    QTest::newRow("command set without its value")
            << QStringList {QStringLiteral("--command-set")} << 2 << usage;
    QTest::newRow("simulator and port")
            << QStringList {QStringLiteral("--simulate"), QStringLiteral("--port"),
                            QStringLiteral("/dev/ttyS0")}
            << 2 << QStringLiteral("exclude each other");
    QTest::newRow("help-all") << QStringList {QStringLiteral("--help-all")} << 0
                              << QStringLiteral("--command-set <set>");
    // The toolkit's own options go to it, as they did before the command line was strict.
    QTest::newRow("toolkit option")
            << QStringList {QStringLiteral("-style"), QStringLiteral("fusion"),
                            QStringLiteral("--version")}
            << 0 << QStringLiteral(VARNEL_VERSION);
}

// Without any display: a mistake must not reach the toolkit, which would abort.
void tst_ProgramStart::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")})
        environment.remove(name);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VARNEL_BINARY), arguments);
    QVERIFY(program.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QVERIFY2((status == 2 ? errors : out).contains(printed), qPrintable(errors + out));
    if (status == 2) {
        QVERIFY2(out.isEmpty(), qPrintable(out));
        QVERIFY2(errors.startsWith(u"varnel: ") && errors.count(u'\n') == 2
                         && errors.endsWith(u"\nTry 'varnel --help' for more information.\n"),
                 qPrintable(errors));
    }
}

void tst_ProgramStart::settings_data()
{
    QTest::addColumn<QByteArray>("file"); // "<port>" is the modem; a null file: a folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandSet::Id>("modemSet");
    QTest::addColumn<QByteArray>("cidCommand");
    QTest::addColumn<QByteArray>("reported");

    QTest::newRow("remembered port and set")
            << QByteArray("[General]\nport=<port>\ncommandSet=v253\n") << QStringList {}
            << CommandSet::Id::V253 << QByteArray("AT+VCID=1") << QByteArray();
    QTest::newRow("options override for one run")
            << QByteArray("[General]\nport=/dev/no-such-modem\ncommandSet=v253\n")
            << QStringList {QStringLiteral("--port"), QStringLiteral("<port>"),
                            QStringLiteral("--command-set"), QStringLiteral("hash")}
            << CommandSet::Id::Hash << QByteArray("AT#CID=1") << QByteArray();
    QTest::newRow("nonsense value ignored")
            << QByteArray("[General]\nport=<port>\ncommandSet=klingon\n") << QStringList {}
            << CommandSet::Id::Hash << QByteArray("AT#CID=1")
            << QByteArray("commandSet is not one of hash, v253, auto");
    QTest::newRow("not a settings file")
            << QByteArray("commandSet=v253\nthis is no setting\n")
            << QStringList {QStringLiteral("--port"), QStringLiteral("<port>")}
            << CommandSet::Id::Hash << QByteArray("AT#CID=1")
            << QByteArray("is not a settings file");
    QTest::newRow("unreadable file ignored")
            << QByteArray() << QStringList {QStringLiteral("--port"), QStringLiteral("<port>")}
            << CommandSet::Id::Hash << QByteArray("AT#CID=1") << QByteArray("cannot be read");
}

// The set and port the program starts with show in the commands the modem receives; the
// settings file is read and never written by a start.
void tst_ProgramStart::settings()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(CommandSet::Id, modemSet);
    QFETCH(QByteArray, cidCommand);
    QFETCH(QByteArray, reported);
    ModemSimulator modem;
    modem.setCommandSet(modemSet);
    QVERIFY(modem.start());

    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("varnel")));
    if (file.isNull()) {
        QVERIFY(QDir().mkpath(settingsPath()));
    } else {
        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(file.replace("<port>", modem.portName().toLocal8Bit()));
    }
    arguments.replaceInStrings(QStringLiteral("<port>"), modem.portName());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VARNEL_BINARY), arguments);
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(modem.commands(), (QByteArrayList {"ATZ", cidCommand}), 10000);
    QByteArray errors;
    if (!reported.isEmpty())
        QTRY_VERIFY2((errors += program.readAllStandardError()).contains(reported),
                     errors.constData());

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    errors += program.readAllStandardError();
    QCOMPARE(errors.contains("settings file"), !reported.isEmpty());
    if (!file.isNull()) {
        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), file);
    }
}

void tst_ProgramStart::simulatorSpeaksTheSetAsked_data()
{
    QTest::addColumn<QString>("commandSet");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::newRow("v253") << QStringLiteral("v253")
                          << QByteArrayList {"-> ATZ<CR>", "-> AT+VCID=1<CR>"};
    // The simulator keeps its default set, which the probe finds.
    QTest::newRow("auto") << QStringLiteral("auto")
                          << QByteArrayList {"-> AT+FCLASS=?<CR>", "-> AT#CLS=?<CR>", "-> ATZ<CR>",
                                             "-> AT#CID=1<CR>"};
}

// --simulate hands --command-set to the simulated modem, so both sets can be tried.
void tst_ProgramStart::simulatorSpeaksTheSetAsked()
{
    QFETCH(QString, commandSet);
    QFETCH(QByteArrayList, sent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VARNEL_BINARY),
                  {QStringLiteral("--simulate"), QStringLiteral("--command-set"), commandSet,
                   QStringLiteral("--trace")});
    QVERIFY(program.waitForStarted());

    // The commands in the order sent, their times left out.
    QByteArray errors;
    auto commands = [&] {
        errors += program.readAllStandardError();
        QByteArrayList found;
        for (const QByteArray &line : errors.split('\n'))
            if (line.indexOf(" -> ") == 12)
                found << line.mid(13);
        return found;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(commands().size() >= sent.size(), errors.constData(), 15000);
    QCOMPARE(commands().mid(0, sent.size()), sent);
    // The last start-up command answered: the window is up.
    QTRY_VERIFY2_WITH_TIMEOUT(errors.endsWith("OK<CR><LF>\n") || commands().size() > sent.size(),
                              errors.constData(), 15000);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

// A lock file left by a program that no longer runs (the number is above any process's)
// keeps nobody out: it is removed, said so on standard error, and the port is opened.
void tst_ProgramStart::staleLockIsRemoved()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    const QString locks = m_dir->filePath(QStringLiteral("locks"));
    QVERIFY(QDir().mkpath(locks));
    const QString lock = QDir(locks).filePath(QStringLiteral("LCK..")
                                              + modem.portName().mid(5).replace(u'/', u'_'));
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("  99999999 minicom ana\n");
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
    environment.insert(QStringLiteral("VARNEL_LOCK_DIR"), locks);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VARNEL_BINARY), {QStringLiteral("--port"), modem.portName()});
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(modem.commands(), (QByteArrayList {"ATZ", "AT#CID=1"}), 10000);
    QVERIFY(!QFile::exists(lock));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("stale") && errors.contains(QFile::encodeName(lock)),
             errors.constData());
}

QTEST_GUILESS_MAIN(tst_ProgramStart)
#include "tst_programstart.moc"
