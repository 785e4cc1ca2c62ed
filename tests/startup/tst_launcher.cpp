/*
 * Runs the program's start-up inside the test process and checks it end to end. Each launcher test
 * starts one or more ModemSimulator ports and builds a Launcher from a CommandLine made by onPort.
 * It then hands LauncherDriver a script of steps that wait for the waiting window, the port
 * chooser or the main form to show and act on them as a user would. Afterwards it checks the exit
 * status, the driver's failure text, the commands each simulator received and the INI settings
 * file. initTestCase points the config folder and the current folder at one temporary folder, and
 * init deletes the settings file before every test; two tests drive a PortChooser alone, with no
 * launcher.
 */
#include "launcherdriver.h"

#include <modem/portlock.h>
#include <numbers/countrysettings.h>
#include <sim/modemsimulator.h>
#include <startup/launcher.h>
#include <startup/portchooser.h>
#include <startup/singleinstance.h>
#include <startup/waitingwindow.h>
#include <window/form1.h>
#include <window/messages.h>
#include <window/varnelmenu.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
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
    void refusedCommandOffersTheOtherSet_data();
    void refusedCommandOffersTheOtherSet();
    void waitingWindowEndsTheProgram_data();
    void waitingWindowEndsTheProgram();
    void silentModemIsExplained();
    void openFailureEndsOnReturn_data();
    void openFailureEndsOnReturn();
    void goneDeviceOffersRetry();
    void autoFindsTheSet_data();
    void autoFindsTheSet();
    void choosingAnotherPortStartsThere();
    void chooserOnASilentPort();
    void chooserSetsTheCountry();
    void choosingAPortFromTheWindow_data();
    void choosingAPortFromTheWindow();
    void importWhileRunningReachesTheWindow();

private:
    // Builds options naming only the port and the command set; every other CommandLine field keeps
    // its default.
    static CommandLine onPort(const QString &port, const QString &commandSet);
    // The INI file that sits under the config folder set in initTestCase, where the program keeps
    // its remembered port, set and country.
    QString settingsPath() const;

    // One temporary folder for the whole run: it holds the config tree, the phone book and the
    // CSV, and it is the current folder for every test.
    QTemporaryDir m_dir;
    QString m_oldCurrent;
    // Each message the program gives, collected by the interceptor installed in init.
    QList<Messages::Message> m_messages;
};

namespace {
template<typename T>
T *child(QWidget *window, const char *name)
{
    // Looks the object up by object name among all descendants; gives null when none matches, and
    // most callers dereference the result directly.
    return window->findChild<T *>(QLatin1StringView(name));
}

QString textOf(QWidget *window, const char *label)
{
    const QLabel *found = child<QLabel>(window, label);
    // A hidden label counts as empty, so a step can wait for a note to appear by testing for
    // non-empty text.
    return found && found->isVisible() ? found->text() : QString();
}

// A key as the user presses it: to the control with the focus, else the window.
void press(QWidget *window, Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    // If the focus is in another window or nowhere, the window itself takes the key, so Return or
    // Escape still reaches the dialog's own handling.
    QTest::keyClick(focus && focus->window() == window ? focus : window, key);
}

QPushButton *defaultButton(QWidget *window)
{
    // Search order is whatever findChildren gives; the first default button wins, and null means
    // the window has none.
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        if (button->isDefault())
            return button;
    return nullptr;
}
} // namespace

void tst_Launcher::initTestCase()
{
    // Every later path depends on this folder, so the run stops here if it could not be made.
    QVERIFY(m_dir.isValid());
    // The settings file and the phone book land in this test's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_oldCurrent = QDir::currentPath();
    // Relative names such as people.csv and the phone book resolve against the test folder from
    // here on; the old folder is kept for cleanup.
    QDir::setCurrent(m_dir.path());
}

void tst_Launcher::init()
{
    m_messages.clear();
    // Installed afresh for each test, so m_messages only ever holds that test's messages.
    Messages::setInterceptor([this](const Messages::Message &m) { m_messages << m; });
    // Nothing remembered by an earlier test leaks in: autoFindsTheSet relies on the file being
    // absent, and goneDeviceOffersRetry writes its own.
    QFile::remove(settingsPath());
}

void tst_Launcher::cleanup()
{
    // An empty function removes the interceptor, so nothing after this test writes into
    // m_messages.
    Messages::setInterceptor({});
    QDir::setCurrent(m_oldCurrent);
    QDir::setCurrent(m_dir.path());
}

CommandLine tst_Launcher::onPort(const QString &port, const QString &commandSet)
{
    CommandLine options;
    options.portName = port;
    // The names used here are "hash", "v253" and "auto", as the tests pass them.
    options.commandSet = CommandSetChoice::fromName(commandSet);
    return options;
}

QString tst_Launcher::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("config/varnel/varnel.conf"));
}

void tst_Launcher::refusedCommandOffersTheOtherSet_data()
{
    QTest::addColumn<CommandSet::Id>("modemSet");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QString>("remembered");
    // The modem speaks one set while the launcher is told the other; refused is the told set's
    // caller-ID command, offer is the button text and remembered is the value expected in the
    // settings.
    QTest::newRow("V.253 modem told the # commands")
            << CommandSet::Id::V253 << QStringLiteral("hash") << QByteArray("AT#CID=1")
            << QStringLiteral("Use V.253") << QStringLiteral("v253");
    QTest::newRow("# modem told the V.253 commands")
            << CommandSet::Id::Hash << QStringLiteral("v253") << QByteArray("AT+VCID=1")
            << QStringLiteral("Use the # commands") << QStringLiteral("hash");
}

// A modem that refuses the caller-ID command of the set it was told: the waiting window
// names the command and offers the other set in one click, which starts again there and
// remembers it.
void tst_Launcher::refusedCommandOffersTheOtherSet()
{
    QFETCH(CommandSet::Id, modemSet);
    QFETCH(QString, told);
    QFETCH(QByteArray, refused);
    QFETCH(QString, offer);
    QFETCH(QString, remembered);
    ModemSimulator modem;
    modem.setCommandSet(modemSet);
    QVERIFY(modem.start());
    Launcher launcher(onPort(modem.portName(), told));
    WaitingWindow &waiting = launcher.waitingWindow();
    // Looked up before the run: the button already exists and only shows once the refusal is
    // known.
    QPushButton *switchSet = child<QPushButton>(&waiting, "switchCommandSet");

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window naming the refused command"),
              [&] {
                  // A visible window is not enough, since the window also shows while nothing has
                  // come back yet; the step waits until the note names the refused command.
                  return waiting.isVisible()
                          && textOf(&waiting, "note").contains(QString::fromLatin1(refused));
              },
              [&] {
                  // A failing QVERIFY or QCOMPARE here returns only from this lambda, so the
                  // driver goes on polling and the test fails on its own checks afterwards.
                  QVERIFY(textOf(&waiting, "heading").contains(modem.portName()));
                  QVERIFY(textOf(&waiting, "command").contains(QString::fromLatin1(refused)));
                  QCOMPARE(textOf(&waiting, "lastLine"), QStringLiteral("The modem sent: ERROR"));
                  QCOMPARE(waiting.windowTitle(), QStringLiteral("Waiting for the modem — Varnel"));
                  QVERIFY(switchSet->isVisible());
                  QCOMPARE(switchSet->text(), offer);
                  QVERIFY(textOf(&waiting, "note").contains(offer));
                  // The click makes the launcher start again on the other set, which the next step
                  // waits for as the form showing.
                  switchSet->click();
              }},
             {QStringLiteral("the window on the other set"),
              [&] { return launcher.form().isVisible(); }, [&] { launcher.form().close(); }}});
    // Status 0 because the form was closed normally; 99 would mean the driver stopped the launcher
    // on a timeout.
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QCOMPARE(launcher.commandSetId(), modemSet);
    // Two start-ups: the first ATZ and the refused command, then ATZ again and the last start-up
    // command of the set the modem really speaks.
    QCOMPARE(modem.commands(),
             (QByteArrayList {"ATZ", refused, "ATZ",
                              CommandSet::byId(modemSet).startUp.back().command}));
    // The one-click switch wrote both the port and the new set's name to the settings file.
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("port")).toString(), modem.portName());
    QCOMPARE(settings.value(QStringLiteral("commandSet")).toString(), remembered);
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
    // A silent simulator never replies, so the launcher keeps waiting on its first command.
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
                  // One act for all three rows; the row picks the Quit button, Escape on the
                  // window or a plain close, and each must give status 0.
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
    // Ending from the waiting window must leave the port closed.
    QVERIFY(!launcher.form().serialPort().isOpen());
    // With no reply to ATZ nothing further is sent.
    QCOMPARE(modem.commands(), QByteArrayList {"ATZ"});
}

// Nothing at all from the modem for 5 s: the waiting window says so and what the likely
// causes are, and Return still chooses another port.
void tst_Launcher::silentModemIsExplained()
{
    ModemSimulator modem;
    modem.setSilent(true);
    QVERIFY(modem.start());
    Launcher launcher(onPort(modem.portName(), QStringLiteral("hash")));
    WaitingWindow &waiting = launcher.waitingWindow();
    // Started before the run, so the elapsed time at the note covers the whole wait from the
    // launcher's start.
    QElapsedTimer clock;
    clock.start();

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window"), [&] { return waiting.isVisible(); },
              [&] {
                  QCOMPARE(waiting.windowTitle(), QStringLiteral("Waiting for the modem — Varnel"));
                  // At first the window has no note; the silence note only comes after the delay.
                  QVERIFY(textOf(&waiting, "note").isEmpty());
              }},
             {QStringLiteral("the note on the silence"),
              [&] { return !textOf(&waiting, "note").isEmpty(); },
              [&] {
                  // 100 ms of slack for timer timing; the driver itself polls every 20 ms, so it
                  // notices the note at most one tick late.
                  QVERIFY(clock.elapsed() >= Launcher::SilenceNoteDelayMs - 100);
                  const QString note = textOf(&waiting, "note");
                  QVERIFY2(
                          note.startsWith(
                                  QStringLiteral("No modem answered on %1.").arg(modem.portName())),
                          qPrintable(note));
                  // One line of heading plus the three causes gives exactly three newlines.
                  QCOMPARE(note.count(u'\n'), 3); // the three causes, one a line
                  QVERIFY(note.contains(QStringLiteral("another port")));
                  QVERIFY(note.contains(QStringLiteral("switched off")));
                  QVERIFY(note.contains(QStringLiteral("quiet mode")));
                  QVERIFY2(!note.contains(QStringLiteral("--")), qPrintable(note));
                  // All of it shows: the window grew when the note came.
                  auto *noteLabel = child<QLabel>(&waiting, "note");
                  // Runs the pending layout now so the label's geometry reflects the grown note
                  // before it is measured.
                  waiting.layout()->activate();
                  // The label is at least as tall as its wrapped text needs at its current width,
                  // so no line is cut off.
                  QVERIFY(noteLabel->height() >= noteLabel->heightForWidth(noteLabel->width()));
                  // The label's bottom edge lies inside the window.
                  QVERIFY(noteLabel->geometry().bottom() < waiting.height());
                  // Once the silence is explained, Choose port becomes the default, so Return
                  // picks another port rather than quitting.
                  QCOMPARE(defaultButton(&waiting), child<QPushButton>(&waiting, "choosePort"));
                  // Retry is not offered for a silent modem.
                  QVERIFY(!child<QPushButton>(&waiting, "retry")->isVisible());
                  // Sent like a user's key: to the focused control if it is in this window.
                  press(&waiting, Qt::Key_Return);
              }},
             {QStringLiteral("the chooser"),
              [&] { return launcher.portChooser() && launcher.portChooser()->isVisible(); },
              [&] { child<QPushButton>(&waiting, "quit")->click(); }}},
            8000);
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
}

void tst_Launcher::openFailureEndsOnReturn_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<Qt::Key>("key");
    // Three causes times two keys gives six rows.
    for (const QString cause :
         {QStringLiteral("missing"), QStringLiteral("not a port"), QStringLiteral("locked")}) {
        // Row names come from the cause, as in "locked, Return".
        QTest::addRow("%s, Return", qPrintable(cause)) << cause << Qt::Key_Return;
        QTest::addRow("%s, Escape", qPrintable(cause)) << cause << Qt::Key_Escape;
    }
}

// The report that the port cannot be opened is final, as a message box would be: Quit is
// the default, so Return ends the program with status 1, as Escape does.
void tst_Launcher::openFailureEndsOnReturn()
{
    QFETCH(QString, cause);
    QFETCH(Qt::Key, key);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ModemSimulator modem;
    // The default cause, missing: a name in a fresh empty folder, so nothing exists at that path.
    QString portName = dir.filePath(QStringLiteral("no-such-modem"));
    if (cause == u"not a port") {
        portName = dir.filePath(QStringLiteral("plain"));
        QFile file(portName);
        // Opening for writing creates an empty ordinary file, which exists but is no serial port.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (cause == u"locked") {
        QVERIFY(modem.start());
        portName = modem.portName();
        // Set before the Launcher exists, so the lock file written below is the one the program
        // finds for this port.
        qputenv("VARNEL_LOCK_DIR", QFile::encodeName(dir.path()));
        QFile lock(dir.filePath(PortLock::fileName(portName)));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock holds this test process's id right-justified in ten columns and a newline; the
        // process is alive, so the port reads as held by someone else.
        lock.write(QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ')
                   + '\n');
    }
    // Clears the lock folder at every return from here on, so later tests look for locks in the
    // usual place.
    auto unset = qScopeGuard([] { qunsetenv("VARNEL_LOCK_DIR"); });
    Launcher launcher(onPort(portName, QStringLiteral("hash")));
    WaitingWindow &waiting = launcher.waitingWindow();
    // Started only when the key is pressed, so it measures how long the program takes to end after
    // it.
    QElapsedTimer clock;

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the report"),
              [&] { return waiting.isVisible() && textOf(&waiting, "heading").contains(portName); },
              [&] {
                  QCOMPARE(waiting.windowTitle(),
                           QStringLiteral("The modem port cannot be used — Varnel"));
                  // Quit is the default here, so Return ends the program just as Escape does.
                  QCOMPARE(defaultButton(&waiting), child<QPushButton>(&waiting, "quit"));
                  // Retry is still shown next to the final report.
                  QVERIFY(child<QPushButton>(&waiting, "retry")->isVisible());
                  clock.start();
                  press(&waiting, key);
              }}},
            3000);
    // Status 1 for a port that cannot be used; 99 would mean the driver's three-second limit
    // stopped it.
    QCOMPARE(driver.run(), 1);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    // The end followed the key quickly rather than waiting out a timer.
    QVERIFY(clock.elapsed() < 3000);
    // No chooser is ever made for this report.
    QVERIFY(!launcher.portChooser());
    if (cause == u"locked")
        QVERIFY(modem.commands().isEmpty());
}

// The remembered port has gone (a USB modem unplugged): Retry, once it is back, starts there.
void tst_Launcher::goneDeviceOffersRetry()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // As /dev/serial/by-id names it: a link that exists while the modem is plugged in.
    const QString stableName = dir.filePath(QStringLiteral("usb-Example_Modem-if00"));
    // The config folder must exist before QSettings writes the file there.
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    {
        // Scoped so the settings object is destroyed, and so written out, before the Launcher
        // reads the file.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("port"), stableName);
        settings.setValue(QStringLiteral("commandSet"), QStringLiteral("hash"));
    }
    // Empty options, so the port and the set come from the settings written above.
    Launcher launcher(CommandLine {});
    WaitingWindow &waiting = launcher.waitingWindow();
    QPushButton *retry = child<QPushButton>(&waiting, "retry");

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the report with Retry"),
              [&] { return waiting.isVisible() && retry->isVisible(); },
              [&] {
                  QCOMPARE(retry->text(), QStringLiteral("Retry"));
                  QVERIFY(child<QPushButton>(&waiting, "choosePort")->isVisible());
                  QVERIFY(textOf(&waiting, "heading")
                                  .contains(QStringLiteral("There is no device")));
                  // The device comes back: a link from the remembered name to the simulator's
                  // port, made just before Retry.
                  QVERIFY(QFile::link(modem.portName(), stableName));
                  // Retry starts again on the same remembered name, now reachable through the
                  // link.
                  retry->click();
              }},
             {QStringLiteral("the window"), [&] { return launcher.form().isVisible(); },
              [&] { launcher.form().close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(!waiting.isVisible());
    // Only the hash start-up reached the simulator: the first attempt failed before the port was
    // opened.
    QCOMPARE(modem.commands(), (QByteArrayList {"ATZ", "AT#CID=1"}));
}

void tst_Launcher::autoFindsTheSet_data()
{
    QTest::addColumn<CommandSet::Id>("modemSet");
    QTest::addColumn<int>("replyDelay");
    QTest::addColumn<QByteArrayList>("commands");
    // The probe asks AT+FCLASS=? first; a V.253 modem answers it, so the V.253 start-up of ATZ and
    // AT+VCID=1 follows directly.
    QTest::newRow("V.253 modem") << CommandSet::Id::V253 << 0
                                 << QByteArrayList {"AT+FCLASS=?", "ATZ", "AT+VCID=1"};
    // A hash modem also gets AT#CLS=? before its start-up of ATZ and AT#CID=1.
    QTest::newRow("# modem") << CommandSet::Id::Hash << 0
                             << QByteArrayList {"AT+FCLASS=?", "AT#CLS=?", "ATZ", "AT#CID=1"};
    // Late replies are not credited to the next command, in the probe or after it.
    QTest::newRow("V.253 modem, 3 s late")
            << CommandSet::Id::V253 << 3000 << QByteArrayList {"AT+FCLASS=?", "ATZ", "AT+VCID=1"};
    QTest::newRow("# modem, 3 s late")
            << CommandSet::Id::Hash << 3000
            << QByteArrayList {"AT+FCLASS=?", "AT#CLS=?", "ATZ", "AT#CID=1"};
}

// auto asks before the start-up, then starts the set found: its caller-ID command is the
// last one sent, and the window comes up.
void tst_Launcher::autoFindsTheSet()
{
    QFETCH(CommandSet::Id, modemSet);
    QFETCH(int, replyDelay);
    QFETCH(QByteArrayList, commands);
    ModemSimulator modem;
    modem.setCommandSet(modemSet);
    modem.setReplyDelay(replyDelay);
    QVERIFY(modem.start());
    QElapsedTimer sinceLastCommand;
    // Restarted on every command the simulator receives, so when the form shows it measures the
    // time since the last one.
    connect(&modem, &ModemSimulator::commandReceived, this, [&] { sinceLastCommand.start(); });
    Launcher launcher(onPort(modem.portName(), QStringLiteral("auto")));

    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the window"), [&] { return launcher.form().isVisible(); },
              [&] {
                  // Up only on the reply to the last start-up command.
                  QCOMPARE(modem.commands().size(), commands.size());
                  // At least the reply delay has passed since the last command, so the form waited
                  // for that command's reply.
                  QVERIFY(sinceLastCommand.elapsed() >= replyDelay);
                  launcher.form().close();
              }}},
            replyDelay * 4 + 20000);
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QCOMPARE(launcher.commandSetId(), modemSet);
    QCOMPARE(modem.commands(), commands);
    // A set found by auto is not written to the settings.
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

    // Read afresh each time, since the chooser is made only when the user asks for it and is null
    // before that.
    auto chooser = [&] { return launcher.portChooser(); };
    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the waiting window"), [&] { return waiting.isVisible(); },
              [&] { child<QPushButton>(&waiting, "choosePort")->click(); }},
             {QStringLiteral("the chooser"), [&] { return chooser() && chooser()->isVisible(); },
              [&] {
                  // Choosing pauses the start-up: the port is free for Detect.
                  QVERIFY(!launcher.form().serialPort().isOpen());
                  QCOMPARE(chooser()->windowTitle(),
                           QStringLiteral("Choose the modem port — Varnel"));
                  // Typing a path into the field picks the second simulator's port.
                  child<QLineEdit>(chooser(), "port")->setText(modem.portName());
                  child<QPushButton>(chooser(), "detect")->click();
                  // The modem is asked from the event loop, not inside the click.
                  QVERIFY(!chooser()->probe().isRunning());
              }},
             {QStringLiteral("Detect's finding"),
              [&] { return !textOf(chooser(), "found").contains(QStringLiteral("Asking")); },
              [&] {
                  // Detect names the set it found.
                  QVERIFY(textOf(chooser(), "found").contains(QStringLiteral("V.253")));
                  // Detect replaces the chooser's set with the one found, fixed to V.253.
                  QCOMPARE(chooser()->commandSet(), CommandSetChoice::fixed(CommandSet::Id::V253));
                  // OK makes the launcher start again on the chosen port with the found set.
                  child<QPushButton>(chooser(), "ok")->click();
              }},
             {QStringLiteral("the window on the chosen port"),
              [&] { return launcher.form().isVisible(); }, [&] { launcher.form().close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(!waiting.isVisible());
    QCOMPARE(launcher.portName(), modem.portName());
    // The chosen modem got Detect's single probe command and then the V.253 start-up.
    QCOMPARE(modem.commands(), (QByteArrayList {"AT+FCLASS=?", "ATZ", "AT+VCID=1"}));
    // The silent port got only the first ATZ before the chooser paused the start-up.
    QCOMPARE(silent.commands(), QByteArrayList {"ATZ"});

    const QSettings settings(settingsPath(), QSettings::IniFormat);
    // The country as the chooser showed it: the locale's, none for the tests' C locale.
    QCOMPARE(settings.allKeys(),
             (QStringList {QStringLiteral("commandSet"), QStringLiteral("country"),
                           QStringLiteral("port")}));
    QCOMPARE(settings.value(QStringLiteral("country")).toString(),
             CountrySettings::localeCountry(QLocale::system()));
    QCOMPARE(settings.value(QStringLiteral("port")).toString(), modem.portName());
    QCOMPARE(settings.value(QStringLiteral("commandSet")).toString(), QStringLiteral("v253"));
}

// Detect on a port where nothing answers says so, and leaves the set and the list as they
// were; the port in use is marked as the current one.
void tst_Launcher::chooserOnASilentPort()
{
    ModemSimulator silent;
    silent.setSilent(true);
    QVERIFY(silent.start());
    // Two ports: a bare name, and the silent simulator with a description; the remaining fields
    // are left empty.
    const QList<PortDescription> ports = {
            {QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}},
            {silent.portName(), QStringLiteral("USB modem"), {}, {}, {}},
    };
    // The silent port is passed as the current one, with V.253 as the set.
    PortChooser chooser(ports, silent.portName(), CommandSetChoice::fixed(CommandSet::Id::V253));
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    auto *list = child<QListWidget>(&chooser, "ports");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("/dev/ttyS0"));
    // The current port is marked, and its description goes on a second line of the item.
    QCOMPARE(list->item(1)->text(), silent.portName() + QStringLiteral(" (current)\nUSB modem"));
    // Kept to check that the result text does not push the list around.
    const QRect listBefore = list->geometry();

    child<QPushButton>(&chooser, "detect")->click();
    // Right after the click the probe has not started; it begins from the event loop.
    QVERIFY(!chooser.probe().isRunning());
    QTRY_VERIFY(chooser.probe().isRunning());
    // Up to twice the probe's reply timeout plus five seconds for it to give up.
    QTRY_VERIFY_WITH_TIMEOUT(!chooser.probe().isRunning(),
                             CommandSetProbe::ReplyTimeoutMs * 2 + 5000);
    const QString found = textOf(&chooser, "found");
    QVERIFY2(found.contains(QStringLiteral("nothing answered")), qPrintable(found));
    QVERIFY2(!found.contains(QStringLiteral("trying")), qPrintable(found));
    // Nothing answered, so the set stays V.253 as passed in.
    QCOMPARE(chooser.commandSet(), CommandSetChoice::fixed(CommandSet::Id::V253));
    // Lets any pending layout run before the list's geometry is compared.
    QCoreApplication::processEvents();
    QCOMPARE(list->geometry(), listBefore);
    // After silence on AT+FCLASS=? the probe sends nothing more.
    QCOMPARE(silent.commands(), QByteArrayList {"AT+FCLASS=?"});
}

// The country field shows the country of the settings, offers to tell the modem only where
// the modem has a code for it, and OK writes both.
void tst_Launcher::chooserSetsTheCountry()
{
    // The config folder must exist before the country is written there.
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        // Written and flushed at the end of the block, so the chooser made below reads IT.
        settings.setValue(QStringLiteral("country"), QStringLiteral("IT"));
    }
    // No listed ports; only the current name and a fixed set.
    PortChooser chooser({}, QStringLiteral("/dev/ttyS0"), CommandSetChoice::fixed(CommandSet::Id::Hash));
    auto *country = child<QComboBox>(&chooser, "country");
    auto *tell = child<QCheckBox>(&chooser, "modemCountry");
    QCOMPARE(chooser.country(), QStringLiteral("IT"));
    // The modem has a code for IT, so the box is enabled; no modemCountry was stored, so it starts
    // unchecked.
    QVERIFY(tell->isEnabled());
    QVERIFY(!tell->isChecked());

    // A country no modem is made for cannot be told.
    QVERIFY(country->findData(QStringLiteral("VA")) > 0);
    country->setCurrentIndex(country->findData(QStringLiteral("VA")));
    QCOMPARE(chooser.country(), QStringLiteral("VA"));
    QVERIFY(!tell->isEnabled());

    country->setCurrentIndex(country->findData(QStringLiteral("US")));
    QVERIFY(tell->isEnabled());
    tell->setChecked(true);
    // accept writes the country, the country told to the modem and the port.
    chooser.accept();
    {
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("country")).toString(), QStringLiteral("US"));
        QCOMPARE(settings.value(QStringLiteral("modemCountry")).toString(), QStringLiteral("US"));
        QCOMPARE(settings.value(QStringLiteral("port")).toString(), QStringLiteral("/dev/ttyS0"));
    }

    // None: written as none, so the locale's does not come back, and the modem is told nothing.
    PortChooser again({}, QStringLiteral("/dev/ttyS0"), CommandSetChoice::fixed(CommandSet::Id::Hash));
    // The second chooser reads back what the first one wrote.
    QCOMPARE(again.country(), QStringLiteral("US"));
    // Checked because modemCountry was stored.
    QVERIFY(child<QCheckBox>(&again, "modemCountry")->isChecked());
    // Index 0 is "none"; choosing it unchecks the modem box.
    child<QComboBox>(&again, "country")->setCurrentIndex(0);
    QVERIFY(!child<QCheckBox>(&again, "modemCountry")->isChecked());
    again.accept();
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("country")));
    // Stored as an empty value rather than removed, so the locale's country is not taken again.
    QCOMPARE(settings.value(QStringLiteral("country")).toString(), QString());
    // With no country, modemCountry is removed from the file.
    QVERIFY(!settings.contains(QStringLiteral("modemCountry")));
}

void tst_Launcher::choosingAPortFromTheWindow_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("another port chosen") << true;
    // The port was closed for Detect: the modem starts again where it was.
    QTest::newRow("cancelled") << false;
}

// "Choose port..." in the running window's menu: the port is closed and the window hidden
// while the user chooses, then the modem starts on the port chosen and the window comes back.
void tst_Launcher::choosingAPortFromTheWindow()
{
    QFETCH(bool, accept);
    ModemSimulator first;
    QVERIFY(first.start());
    ModemSimulator second;
    QVERIFY(second.start());
    Launcher launcher(onPort(first.portName(), QStringLiteral("hash")));
    Form1 &form = launcher.form();
    auto chooser = [&] { return launcher.portChooser(); };
    // Set inside a step, so checked after the run to tell a missing or disabled menu item from
    // other failures.
    bool offered = false;
    LauncherDriver driver(
            launcher,
            {{QStringLiteral("the window"), [&] { return form.isVisible(); },
              [&] {
                  // Opens the form's own menu near its top-left corner and gives the menu to click
                  // in.
                  QMenu *menu = form.varnelMenu().popup(form.mapToGlobal(QPoint(10, 10)));
                  auto *item = menu->findChild<QAction *>(QStringLiteral("ChoosePort"));
                  // Null or disabled means the item is not offered, and the click is skipped.
                  offered = item && item->isEnabled();
                  if (offered)
                      QTest::mouseClick(menu, Qt::LeftButton, {},
                                        menu->actionGeometry(item).center());
                  // Closed after the click or without it, so no open menu is left behind.
                  menu->close();
              }},
             {QStringLiteral("the chooser"), [&] { return chooser() && chooser()->isVisible(); },
              [&] {
                  // While the user chooses, the form is hidden and its port closed.
                  QVERIFY(!form.isVisible());
                  QVERIFY(!form.serialPort().isOpen());
                  if (!accept) {
                      // Cancelling must start the modem again on the first port.
                      chooser()->reject();
                      return;
                  }
                  child<QLineEdit>(chooser(), "port")->setText(second.portName());
                  child<QPushButton>(chooser(), "ok")->click();
              }},
             {QStringLiteral("the window back"), [&] { return form.isVisible(); },
              [&] { form.close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    QVERIFY(offered);
    QVERIFY(!launcher.waitingWindow().isVisible());
    const QByteArrayList startUp = {"ATZ", "AT#CID=1"};
    QCOMPARE(launcher.portName(), accept ? second.portName() : first.portName());
    // Accepted: one start-up on each port; cancelled: two on the first and none on the second.
    QCOMPARE(first.commands(), accept ? startUp : startUp + startUp);
    QCOMPARE(second.commands(), accept ? startUp : QByteArrayList {});
}

// varnel --import while the window runs: the entries go into the window's own book and are
// saved before the command ends, so the window's next Save keeps them.
void tst_Launcher::importWhileRunningReachesTheWindow()
{
    ModemSimulator modem;
    QVERIFY(modem.start());
    // The book in the test folder, removed so the import starts from an empty book.
    const QString bookPath = m_dir.filePath(QStringLiteral("PBook.KDX"));
    QFile::remove(bookPath);
    QFile people(m_dir.filePath(QStringLiteral("people.csv")));
    QVERIFY(people.open(QIODevice::WriteOnly));
    people.write("First Name,Mobile Phone\r\nMaria,5550101\r\n");
    people.close();

    SingleInstance instance;
    // This process holds the single instance, so a later process reaches it rather than starting
    // its own window.
    QCOMPARE(instance.claim({}), SingleInstance::Role::First);
    // Serving makes this instance reachable by the import process.
    QVERIFY(instance.serve());
    // Given the instance, the launcher can take the import's request into the running window.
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
                  // Read when the import has ended and before Save, proving the entries were saved
                  // by then.
                  QFile book(bookPath);
                  if (book.open(QIODevice::ReadOnly))
                      bookAfterImport = book.readAll();
                  // A second entry, added through the form.
                  form.setToDial(QStringLiteral("5550199"));
                  form.setToName(QStringLiteral("Zed"));
                  child<QPushButton>(&form, "Save")->click();
              }},
             {QStringLiteral("the Save"), [&] { return form.phoneBook().rowCount() == 2; },
              [&] { form.close(); }}});
    QCOMPARE(driver.run(), 0);
    QVERIFY2(driver.failure.isEmpty(), qPrintable(driver.failure));
    // The import command itself succeeded.
    QCOMPARE(import.exitCode(), 0);
    const QByteArray printed = import.readAllStandardOutput();
    // The import reports each line it added, with its number, name and number to dial.
    QVERIFY2(printed.contains("added line 2 \"Maria\": 5550101"), printed.constData());
    // After the import alone the book holds Maria as a quoted CSV line.
    QCOMPARE(bookAfterImport, QByteArray("\"Maria\",\"5550101\"\r\n"));
    QFile book(bookPath);
    QVERIFY(book.open(QIODevice::ReadOnly));
    // The window's Save kept the imported entry and added its own.
    QCOMPARE(book.readAll(), QByteArray("\"Maria\",\"5550101\"\r\n\"Zed\",\"5550199\"\r\n"));
}

// Creates the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(tst_Launcher)
#include "tst_launcher.moc"
