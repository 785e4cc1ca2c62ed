#include "launcherdriver.h"

#include <sim/modemsimulator.h>
#include <startup/launcher.h>
#include <startup/portchooser.h>
#include <startup/singleinstance.h>
#include <startup/waitingwindow.h>
#include <window/form1.h>
#include <window/messages.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The start of the program in this process: the launcher on simulated modems, its waiting
// window and port chooser driven as a user would.
class tst_Launcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusedHashCommandIsNamed();
    void waitingWindowEndsTheProgram_data();
    void waitingWindowEndsTheProgram();
    void autoFindsTheSet_data();
    void autoFindsTheSet();
    void choosingAnotherPortStartsThere();
    void importWhileRunningReachesTheWindow();

private:
    static CommandLine onPort(const QString &port, const QString &commandSet);
    QString settingsPath() const;

    QTemporaryDir m_dir;
    QString m_oldCurrent;
    QList<Messages::Message> m_messages;
};

namespace {
template<typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1StringView(name));
}

QString textOf(QWidget *window, const char *label)
{
    const QLabel *found = child<QLabel>(window, label);
    return found && found->isVisible() ? found->text() : QString();
}
} // namespace

void tst_Launcher::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The settings file and the phone book land in this test's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
}

void tst_Launcher::init()
{
    m_messages.clear();
    Messages::setInterceptor([this](const Messages::Message &m) { m_messages << m; });
    QFile::remove(settingsPath());
}

void tst_Launcher::cleanup()
{
    Messages::setInterceptor({});
    QDir::setCurrent(m_oldCurrent);
    QDir::setCurrent(m_dir.path());
}

CommandLine tst_Launcher::onPort(const QString &port, const QString &commandSet)
{
    CommandLine options;
    options.portName = port;
    options.commandSet = CommandSetChoice::fromName(commandSet);
    return options;
}

QString tst_Launcher::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("config/varnel/varnel.conf"));
}

// A V.253 modem told the "#" commands: it refuses AT#CID=1, and the waiting window says so
// and how to switch; Quit ends the program cleanly.
void tst_Launcher::refusedHashCommandIsNamed()
{
    ModemSimulator modem;
    modem.setCommandSet(CommandSet::Id::V253);
    QVERIFY(modem.start());
    Launcher launcher(onPort(modem.portName(), QStringLiteral("hash")));
    WaitingWindow &waiting = launcher.waitingWindow();

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window naming the refused command"),
              [&] {
                  return waiting.isVisible()
                          && textOf(&waiting, "note").contains(QStringLiteral("AT#CID=1"));
              },
              [&] {
                  QVERIFY(textOf(&waiting, "note").contains(QStringLiteral("V.253")));
                  QVERIFY(textOf(&waiting, "note").contains(QStringLiteral("--command-set v253")));
                  QVERIFY(textOf(&waiting, "heading").contains(modem.portName()));
                  QVERIFY(textOf(&waiting, "command").contains(QStringLiteral("AT#CID=1")));
                  QCOMPARE(textOf(&waiting, "lastLine"), QStringLiteral("The modem sent: ERROR"));
                  QVERIFY(waiting.windowTitle() != QStringLiteral("Varnel"));
                  child<QPushButton>(&waiting, "quit")->click();
              }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(!launcher.form().serialPort().isOpen());
    QVERIFY(!launcher.form().isVisible());
    QCOMPARE(modem.commands(), (QByteArrayList {"ATZ", "AT#CID=1"}));
}

void tst_Launcher::waitingWindowEndsTheProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Quit") << QStringLiteral("quit");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("closed") << QStringLiteral("close");
}

// A port with no modem behind it: the window appears within about a second, shows that
// nothing came back, and each way of dismissing it ends the program with status 0.
void tst_Launcher::waitingWindowEndsTheProgram()
{
    QFETCH(QString, how);
    ModemSimulator modem;
    modem.setSilent(true);
    QVERIFY(modem.start());
    Launcher launcher(onPort(modem.portName(), QStringLiteral("hash")));
    WaitingWindow &waiting = launcher.waitingWindow();

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window"), [&] { return waiting.isVisible(); },
              [&] {
                  QVERIFY(textOf(&waiting, "command").contains(QStringLiteral("ATZ")));
                  QVERIFY(textOf(&waiting, "lastLine").contains(QStringLiteral("no reply yet")));
                  if (how == u"quit")
                      child<QPushButton>(&waiting, "quit")->click();
                  else if (how == u"escape")
                      QTest::keyClick(&waiting, Qt::Key_Escape);
                  else
                      waiting.close();
              }}},
            5000);
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(!launcher.form().serialPort().isOpen());
    QCOMPARE(modem.commands(), QByteArrayList {"ATZ"});
}

void tst_Launcher::autoFindsTheSet_data()
{
    QTest::addColumn<CommandSet::Id>("modemSet");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::newRow("V.253 modem") << CommandSet::Id::V253
                                 << QByteArrayList {"AT+FCLASS=?", "ATZ", "AT+VCID=1"};
    QTest::newRow("# modem") << CommandSet::Id::Hash
                             << QByteArrayList {"AT+FCLASS=?", "AT#CLS=?", "ATZ", "AT#CID=1"};
}

// auto asks before the start-up, then starts the set found: its caller-ID command is the
// last one sent, and the window comes up.
void tst_Launcher::autoFindsTheSet()
{
    QFETCH(CommandSet::Id, modemSet);
    QFETCH(QByteArrayList, commands);
    ModemSimulator modem;
    modem.setCommandSet(modemSet);
    QVERIFY(modem.start());
    Launcher launcher(onPort(modem.portName(), QStringLiteral("auto")));

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the window"), [&] { return launcher.form().isVisible(); },
              [&] { launcher.form().close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QCOMPARE(launcher.commandSetId(), modemSet);
    QCOMPARE(modem.commands(), commands);
    QVERIFY(!QFile::exists(settingsPath()));
}

// Waiting on a silent port, the user picks the V.253 modem in the chooser, lets Detect find
// its set and accepts: the start-up begins again there, and the choice is remembered.
void tst_Launcher::choosingAnotherPortStartsThere()
{
    ModemSimulator silent;
    silent.setSilent(true);
    QVERIFY(silent.start());
    ModemSimulator modem;
    modem.setCommandSet(CommandSet::Id::V253);
    QVERIFY(modem.start());
    Launcher launcher(onPort(silent.portName(), QStringLiteral("hash")));
    WaitingWindow &waiting = launcher.waitingWindow();

    auto chooser = [&] { return launcher.portChooser(); };
    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window"), [&] { return waiting.isVisible(); },
              [&] { child<QPushButton>(&waiting, "choosePort")->click(); }},
             {QStringLiteral("the chooser"), [&] { return chooser() && chooser()->isVisible(); },
              [&] {
                  // Choosing pauses the start-up: the port is free for Detect.
                  QVERIFY(!launcher.form().serialPort().isOpen());
                  child<QLineEdit>(chooser(), "port")->setText(modem.portName());
                  child<QPushButton>(chooser(), "detect")->click();
              }},
             {QStringLiteral("Detect's finding"),
              [&] { return !textOf(chooser(), "found").contains(QStringLiteral("Asking")); },
              [&] {
                  QVERIFY(textOf(chooser(), "found").contains(QStringLiteral("V.253")));
                  QCOMPARE(chooser()->commandSet(), CommandSetChoice::fixed(CommandSet::Id::V253));
                  child<QPushButton>(chooser(), "ok")->click();
              }},
             {QStringLiteral("the window on the chosen port"),
              [&] { return launcher.form().isVisible(); }, [&] { launcher.form().close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(!waiting.isVisible());
    QCOMPARE(launcher.portName(), modem.portName());
    QCOMPARE(modem.commands(), (QByteArrayList {"AT+FCLASS=?", "ATZ", "AT+VCID=1"}));
    QCOMPARE(silent.commands(), QByteArrayList {"ATZ"});

    const QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.allKeys(),
             (QStringList {QStringLiteral("commandSet"), QStringLiteral("port")}));
    QCOMPARE(settings.value(QStringLiteral("port")).toString(), modem.portName());
    QCOMPARE(settings.value(QStringLiteral("commandSet")).toString(), QStringLiteral("v253"));
}

// varnel --import while the window runs: the entries go into the window's own book and are
// saved before the command ends, so the window's next Save keeps them.
void tst_Launcher::importWhileRunningReachesTheWindow()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    const QString bookPath = m_dir.filePath(QStringLiteral("PBook.KDX"));
    QFile::remove(bookPath);
    QFile people(m_dir.filePath(QStringLiteral("people.csv")));
    QVERIFY(people.open(QIODevice::WriteOnly));
    people.write("First Name,Mobile Phone\r\nMaria,5550101\r\n");
    people.close();

    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::First);
    QVERIFY(instance.serve());
    Launcher launcher(onPort(modem.portName(), QStringLiteral("hash")), &instance);
    Form1 &form = launcher.form();
    QProcess import;
    import.setWorkingDirectory(m_dir.path());
    QByteArray bookAfterImport;
    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the window"), [&] { return form.isVisible(); },
              [&] {
                  import.start(QStringLiteral(VARNEL_BINARY),
                               {QStringLiteral("--import"), QStringLiteral("people.csv")});
              }},
             {QStringLiteral("the import's end"),
              [&] { return import.state() == QProcess::NotRunning; },
              [&] {
                  QFile book(bookPath);
                  if (book.open(QIODevice::ReadOnly))
                      bookAfterImport = book.readAll();
                  form.setToDial(QStringLiteral("5550199"));
                  form.setToName(QStringLiteral("Zed"));
                  child<QPushButton>(&form, "Save")->click();
              }},
             {QStringLiteral("the Save"), [&] { return form.phoneBook().rowCount() == 2; },
              [&] { form.close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QCOMPARE(import.exitCode(), 0);
    const QByteArray printed = import.readAllStandardOutput();
    QVERIFY2(printed.contains("added line 2 \"Maria\": 5550101"), printed.constData());
    QCOMPARE(bookAfterImport, QByteArray("\"Maria\",\"5550101\"\r\n"));
    QFile book(bookPath);
    QVERIFY(book.open(QIODevice::ReadOnly));
    QCOMPARE(book.readAll(), QByteArray("\"Maria\",\"5550101\"\r\n\"Zed\",\"5550199\"\r\n"));
}

QTEST_MAIN(tst_Launcher)
#include "tst_launcher.moc"
