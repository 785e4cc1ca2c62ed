/*
 * Tests the answering machine as the window shows it: the speed the modem port is opened at, and
 * the dialog that edits the answering settings and the greeting. initTestCase points
 * XDG_CONFIG_HOME at a temporary directory, and init deletes the settings file, so a test sees
 * defaults unless it writes settings itself. A WindowFixture starts the window on the simulated
 * modem with a chosen command set. The dialog is opened by clicking its item in the Varnel menu.
 * Results are read back through AnsweringSettings, QSettings and the messages the fixture records.
 */
#include "../settingstext.h"
#include "windowfixture.h"

#include <common/settingsfile.h>
#include <voice/answeringsettings.h>
#include <voice/audio/modemsound.h>
#include <window/answeringmachinedialog.h>
#include <window/varnelmenu.h>

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The answering machine from the window: the port's speed it asks for, and its dialog over
// the settings file and the greeting, on a desktop without speakers or microphone.
class tst_AnsweringDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void portSpeed_data();
    void portSpeed();
    void dialogSavesAndReloads();
    void dialogNamesTheModemItNeeds_data();
    void dialogNamesTheModemItNeeds();
    void noSoundDeviceSaysWhy();
    void saveFailureIsReported();

private:
    // Temporary configuration root kept for the whole test case, so the path put into
    // XDG_CONFIG_HOME stays valid until the last test has run.
    QTemporaryDir m_config;
};

namespace {

// Finds a widget by object name anywhere below parent; the result is null when no child of type T
// has that name.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1StringView(name));
}

// The speed the pseudo-terminal was set to, as the line's settings say.
speed_t lineSpeed(const QString &name)
{
    // Opens the pseudo-terminal by its own name, apart from the window. O_NONBLOCK keeps open from
    // waiting for carrier, and O_NOCTTY keeps it from becoming the test's controlling terminal.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // B0 stands for any failure to open or to read. No row expects B0, so a failure here fails the
    // comparison.
    if (fd < 0)
        return B0;
    termios settings {};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? ::cfgetospeed(&settings) : B0;
}

// Opened from the Varnel menu, as a user opens it.
AnsweringMachineDialog *openDialog(Form1 *form)
{
    // popup returns the shown menu, and its item is then found by object name.
    QMenu *menu = form->varnelMenu().popup(form->mapToGlobal(QPoint(10, 10)));
    QAction *item = menu->findChild<QAction *>(u"AnsweringMachine"_s);
    if (!item)
        return nullptr;
    // Clicking the centre of the item's rectangle goes through the menu's own mouse handling, as a
    // user's click does.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // The dialog can appear after the click returns, so its lookup is polled, and the window must
    // then be exposed too.
    if (!QTest::qWaitFor([form] { return form->findChild<AnsweringMachineDialog *>(); }))
        return nullptr;
    auto *dialog = form->findChild<AnsweringMachineDialog *>();
    return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
}

} // namespace

void tst_AnsweringDialog::initTestCase()
{
    // Must run before any SettingsFile use: the check that the path now lies under the temporary
    // directory keeps the user's own settings file out of reach.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(SettingsFile::path().startsWith(m_config.path()));
}

// Each test starts without a settings file, so the dialog shows its defaults unless the test
// writes one.
void tst_AnsweringDialog::init() { QFile::remove(SettingsFile::path()); }

void tst_AnsweringDialog::portSpeed_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("v253");
    QTest::addColumn<int>("speed"); // termios' code for the speed

    // The port runs at the answering speed only when the machine is enabled and the modem speaks
    // V.253; every other row stays at B9600. With no speed key, the enabled V.253 row falls back
    // to 115200, the default the dialog also shows.
    QTest::newRow("no settings") << QByteArray() << true << int(B9600);
    QTest::newRow("off, V.253") << "[AnsweringMachine]\nenabled=false\nspeed=230400\n"_ba << true
                                << int(B9600);
    QTest::newRow("on, # set") << "[AnsweringMachine]\nenabled=true\nspeed=230400\n"_ba << false
                               << int(B9600);
    QTest::newRow("on, V.253") << "[AnsweringMachine]\nenabled=true\nspeed=230400\n"_ba << true
                               << int(B230400);
    QTest::newRow("on, V.253, default speed") << "[AnsweringMachine]\nenabled=true\n"_ba << true
                                              << int(B115200);
}

void tst_AnsweringDialog::portSpeed()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, v253);
    QFETCH(int, speed);
    // An empty row writes nothing and leaves the file absent, as init left it.
    if (!settings.isEmpty())
        QVERIFY(writeSettings(settings));
    WindowFixture window;
    QVERIFY(window.start({}, v253 ? CommandSet::v253() : CommandSet::hash()));
    // Read after start, so it is the speed the window set when it opened the port.
    QCOMPARE(int(lineSpeed(window.modem.portName())), speed);
}

void tst_AnsweringDialog::dialogSavesAndReloads()
{
    // An unrelated group written first shows that the dialog's save keeps keys it does not own.
    QVERIFY(writeSettings("[Other]\nkept=yes\n"));
    const QString greeting = QDir(m_config.path()).filePath(u"hello.wav"_s);
    // 24000 bytes of one value, which the dialog must show as 0:03 once the file is chosen.
    QVERIFY(ModemSound::saveWav(greeting, QByteArray(8000 * 3, '\x80'), nullptr));
    WindowFixture window;
    QVERIFY(window.start({}, CommandSet::v253()));
    // Attached before any save, so its count is the number of saves that succeeded.
    QSignalSpy reloads(window.form.get(), &Form1::answeringSettingsSaved);

    // QPointer turns null when the dialog is deleted, which is how QTRY_VERIFY(!dialog) sees Save
    // and Cancel close it.
    QPointer<AnsweringMachineDialog> dialog = openDialog(window.form.get());
    QVERIFY(dialog);
    QVERIFY(!dialog->isModal());
    QVERIFY(!child<QLabel>(dialog, "ModemProblem")->isVisible());
    // The defaults, as nothing is set.
    QVERIFY(!child<QCheckBox>(dialog, "Enabled")->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, "Rings")->value(), 4);
    QCOMPARE(child<QSpinBox>(dialog, "MaxSeconds")->value(), 120);
    QCOMPARE(child<QComboBox>(dialog, "Speed")->currentData().toInt(), 115200);
    QVERIFY(child<QLabel>(dialog, "GreetingInfo")->text().contains(u"beep only"));

    QTest::mouseClick(child<QCheckBox>(dialog, "Enabled"), Qt::LeftButton);
    child<QSpinBox>(dialog, "Rings")->setValue(2);
    child<QSpinBox>(dialog, "MaxSeconds")->setValue(60);
    // Index 2 of the speed list is saved as 460800, as the comparison below shows.
    child<QComboBox>(dialog, "Speed")->setCurrentIndex(2);
    // Queues the answer for the next file prompt, so clicking ChooseGreeting gets this path
    // without a native dialog blocking the test.
    Messages::answerNextFileChoice(greeting);
    QTest::mouseClick(child<QPushButton>(dialog, "ChooseGreeting"), Qt::LeftButton);
    QVERIFY2(child<QLabel>(dialog, "GreetingInfo")->text().contains(u"0:03"),
             qPrintable(child<QLabel>(dialog, "GreetingInfo")->text()));
    QTest::mouseClick(child<QPushButton>(dialog, "SaveAnswering"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(reloads.size(), 1);

    QString problem;
    const AnsweringSettings saved = AnsweringSettings::load(SettingsFile::path(), &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Enabled, 2 rings, the greeting path, 60 seconds and 460800: each field changed in the dialog
    // comes back from the file.
    QCOMPARE(saved, (AnsweringSettings {true, 2, greeting, 60, 460800}));
    // The rest of the settings file stays.
    QCOMPARE(QSettings(SettingsFile::path(), QSettings::IniFormat)
                     .value(u"Other/kept"_s)
                     .toString(),
             u"yes"_s);

    // A new dialog reads the saved file, so its fields show the stored values and not the
    // defaults; the greeting path is shown with native separators.
    dialog = openDialog(window.form.get());
    QVERIFY(dialog);
    QVERIFY(child<QCheckBox>(dialog, "Enabled")->isChecked());
    QCOMPARE(child<QSpinBox>(dialog, "Rings")->value(), 2);
    QCOMPARE(child<QLineEdit>(dialog, "Greeting")->text(), QDir::toNativeSeparators(greeting));
    QCOMPARE(child<QComboBox>(dialog, "Speed")->currentData().toInt(), 460800);
    // One dialog, raised again rather than opened twice.
    QCOMPARE(openDialog(window.form.get()), dialog.data());
    QCOMPARE(window.form->findChildren<AnsweringMachineDialog *>().size(), 1);
    // Cancel writes nothing.
    child<QSpinBox>(dialog, "Rings")->setValue(9);
    QTest::mouseClick(child<QPushButton>(dialog, "CancelAnswering"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    // Still 2 rings in the file and still one save signal, although 9 was set before Cancel.
    QCOMPARE(AnsweringSettings::load(SettingsFile::path(), &problem).rings, 2);
    QCOMPARE(reloads.size(), 1);
}

void tst_AnsweringDialog::dialogNamesTheModemItNeeds_data()
{
    QTest::addColumn<bool>("v253");
    // The warning names V.253 in both rows; only whether it is visible depends on the command set.
    QTest::newRow("# set") << false;
    QTest::newRow("V.253") << true;
}

void tst_AnsweringDialog::dialogNamesTheModemItNeeds()
{
    QFETCH(bool, v253);
    WindowFixture window;
    QVERIFY(window.start({}, v253 ? CommandSet::v253() : CommandSet::hash()));
    AnsweringMachineDialog *dialog = openDialog(window.form.get());
    QVERIFY(dialog);
    auto *problem = child<QLabel>(dialog, "ModemProblem");
    QCOMPARE(problem->isVisible(), !v253);
    QVERIFY(problem->text().contains(u"V.253"));
}

// No microphone and no speakers, as on a server or in CI: each button says why it does
// nothing, and the dialog goes on working.
void tst_AnsweringDialog::noSoundDeviceSaysWhy()
{
    const QString greeting = QDir(m_config.path()).filePath(u"hello.wav"_s);
    QVERIFY(ModemSound::saveWav(greeting, QByteArray(800, '\x90'), nullptr));
    WindowFixture window;
    QVERIFY(window.start({}, CommandSet::v253()));
    AnsweringMachineDialog *dialog = openDialog(window.form.get());
    QVERIFY(dialog);
    // Empty devices for both input and output, so the result does not depend on the audio of the
    // machine running the test.
    dialog->setAudioDevices(QAudioDevice(), QAudioDevice());
    auto *problem = child<QLabel>(dialog, "AudioProblem");
    QVERIFY(!problem->isVisible());

    QTest::mouseClick(child<QPushButton>(dialog, "Record"), Qt::LeftButton);
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(u"microphone"), qPrintable(problem->text()));
    QVERIFY(child<QPushButton>(dialog, "Record")->isEnabled());
    // Keep stays disabled because no recording was made.
    QVERIFY(!child<QPushButton>(dialog, "Keep")->isEnabled());

    // The path is typed into the field instead of being chosen, so Play has a greeting to try.
    QTest::keyClicks(child<QLineEdit>(dialog, "Greeting"), greeting);
    QTest::mouseClick(child<QPushButton>(dialog, "Play"), Qt::LeftButton);
    QVERIFY2(problem->text().contains(u"speakers"), qPrintable(problem->text()));
    QVERIFY(!child<QPushButton>(dialog, "Stop")->isEnabled());
    QVERIFY(dialog->isVisible());

    // Saving is untouched by it.
    QTest::mouseClick(child<QPushButton>(dialog, "SaveAnswering"), Qt::LeftButton);
    QString unsound;
    // Polled because the save can finish after the click returns. The problem text is not checked.
    QTRY_COMPARE(AnsweringSettings::load(SettingsFile::path(), &unsound).greeting, greeting);
    QVERIFY(window.messages.isEmpty());
}

void tst_AnsweringDialog::saveFailureIsReported()
{
    // A folder where the settings file should be: nothing can be written there.
    QVERIFY(QDir().mkpath(SettingsFile::path()));
    WindowFixture window;
    QVERIFY(window.start({}, CommandSet::v253()));
    QPointer<AnsweringMachineDialog> dialog = openDialog(window.form.get());
    QVERIFY(dialog);
    QSignalSpy reloads(window.form.get(), &Form1::answeringSettingsSaved);
    QTest::mouseClick(child<QCheckBox>(dialog, "Enabled"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog, "SaveAnswering"), Qt::LeftButton);
    // Exactly one message, a warning whose title says the settings were not saved.
    QTRY_COMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY(window.messages.first().title.contains(u"not saved"));
    // Left open with the change, to try again.
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(child<QCheckBox>(dialog, "Enabled")->isChecked());
    QCOMPARE(reloads.size(), 0);
    // Removes the folder so the settings path is free for later tests; init's QFile::remove cannot
    // delete a folder.
    QVERIFY(QDir().rmdir(SettingsFile::path()));
}

QTEST_MAIN(tst_AnsweringDialog)
#include "tst_answeringdialog.moc"
