#include "windowfixture.h"

#include <common/settingsfile.h>
#include <window/callscreen.h>
#include <window/screeningdialog.h>
#include <window/varnelmenu.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>

using namespace Qt::StringLiterals;

// Screening from the window: rules made from a listed call with the calls menu, and the
// Screening dialog over screening.csv and the settings file, each written as the rules file
// and the next call then show.
class tst_Form1Screening : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void menuWritesTheCallersRule_data();
    void menuWritesTheCallersRule();
    void blockCancelledWritesNothing();
    void blockedCallerIsRejectedNextTime();
    void dialogEditsRulesAndMode();
    void dialogCancelChangesNothing();
    void dialogFitsTheDesktop();

private:
    QTemporaryDir m_config;
};

namespace {

const QByteArray Book = "\"Ann\",\"0401234567\"\r\n";
const QByteArray Header = "pattern,action,note\r\n";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray rules() { return readFile(u"screening.csv"_s); }

// A call as the modem reports it: a number, the modem's word for a withheld one, or two
// RINGs without any caller identification ("-").
void call(ModemSimulator &modem, const QByteArray &number)
{
    if (number != "-") {
        modem.ring(number);
        return;
    }
    modem.sendLine("RING");
    modem.sendLine("RING");
}

// The calls menu on row, opened by a right-click as the window system delivers it, and one
// of its actions clicked.
bool chooseForCall(QAbstractItemView *inCalls, int row, const QString &name)
{
    const QPoint at = inCalls->visualRect(inCalls->model()->index(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, inCalls->viewport()->mapToGlobal(at));
    QApplication::sendEvent(inCalls->viewport(), &event);
    QMenu *menu = nullptr;
    for (QMenu *open : inCalls->findChildren<QMenu *>(u"InCallsMenu"_s)) {
        if (open->isVisible())
            menu = open;
    }
    QAction *action = menu ? menu->findChild<QAction *>(name) : nullptr;
    if (!action || !action->isEnabled())
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
}

// A radio button takes a click on its circle or its text, not on the rest of its row.
void clickRadio(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

template<typename T>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1StringView(name));
}

} // namespace

void tst_Form1Screening::initTestCase()
{
    // The settings file lies under the configuration folder: never the user's own here.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY(SettingsFile::path().startsWith(m_config.path()));
}

void tst_Form1Screening::init() { QFile::remove(SettingsFile::path()); }

void tst_Form1Screening::menuWritesTheCallersRule_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("caller");
    QTest::addColumn<QString>("named"); // in Block's question
    QTest::addColumn<QByteArray>("line");

    const struct
    {
        const char *name;
        const char *action;
        const char *word;
    } actions[] = {{"block", "BlockNumber", "reject"},
                   {"quiet", "QuietNumber", "quiet"},
                   {"ring", "AlwaysRing", "ring"}};
    for (const auto &a : actions) {
        const QByteArray word(a.word);
        QTest::addRow("%s number", a.name)
                << QString::fromLatin1(a.action) << QByteArray("0401234567")
                << u"Ann (0401234567)"_s << "0401234567," + word + ",Ann\r\n";
        QTest::addRow("%s withheld", a.name) << QString::fromLatin1(a.action) << QByteArray("P")
                                             << u"withheld numbers"_s << "P," + word + ",\r\n";
        QTest::addRow("%s no caller ID", a.name)
                << QString::fromLatin1(a.action) << QByteArray("-") << u"calls without caller ID"_s
                << "-," + word + ",\r\n";
    }
}

// The caller's earlier rule is replaced rather than joined by a second one; the other rules,
// and a line the program cannot read, stay as they were.
void tst_Form1Screening::menuWritesTheCallersRule()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, caller);
    QFETCH(QString, named);
    QFETCH(QByteArray, line);
    WindowFixture window;
    const QByteArray kept = "0900*,reject,premium\r\nnot a rule\r\n";
    QVERIFY(writeFile(u"screening.csv"_s, Header + caller + ",quiet,old\r\n" + kept));
    QVERIFY(window.start(Book));
    window.messages.clear(); // the line it cannot read is reported at start
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    call(window.modem, caller);
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);

    const bool block = action == u"BlockNumber";
    if (block)
        Messages::answerNextQuestion(true);
    QVERIFY(chooseForCall(inCalls, 0, action));
    QTRY_COMPARE(rules(), Header + kept + line);
    if (block) {
        QCOMPARE(window.messages.first().kind, Messages::Kind::Question);
        QVERIFY2(window.messages.first().text.contains(named),
                 qPrintable(window.messages.first().text));
    }
    // What the program screens by is what the file now says.
    QTRY_COMPARE(window.form->callScreen().screener().rules().size(), 2);
    const auto rule =
            window.form->callScreen().screener().rules().match(QString::fromLatin1(caller));
    QVERIFY(rule);
    QCOMPARE(RuleFile::formatLine(*rule), line);
}

void tst_Form1Screening::blockCancelledWritesNothing()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    Messages::answerNextQuestion(false);
    QVERIFY(chooseForCall(inCalls, 0, u"BlockNumber"_s));
    QTRY_COMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Question);
    QVERIFY(window.messages.first().text.contains(u"0405550199"));
    QTest::qWait(50);
    QVERIFY(!QFile::exists(u"screening.csv"_s));
    QVERIFY(window.form->callScreen().screener().rules().isEmpty());
}

// The whole road: blocked from the list, the caller's next call is picked up and dropped,
// while a stranger's still rings.
void tst_Form1Screening::blockedCallerIsRejectedNextTime()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    QVERIFY(!window.modem.commands().contains("ATH1"));
    Messages::answerNextQuestion(true);
    QVERIFY(chooseForCall(inCalls, 0, u"BlockNumber"_s));
    QTRY_COMPARE(rules(), Header + "0405550199,reject,\r\n");
    QCOMPARE(window.modem.commands().size(), 2); // the menu spoke to no modem

    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 2);
    QTRY_COMPARE(window.modem.commands().mid(2), (QList<QByteArray> {"ATH1", "ATH"}));
    window.modem.ring("0405550200");
    QTRY_COMPARE(inCalls->model()->rowCount(), 3);
    QTest::qWait(500); // a reject goes out at once
    QCOMPARE(window.modem.commands().size(), 4);
}

void tst_Form1Screening::dialogEditsRulesAndMode()
{
    WindowFixture window;
    QVERIFY(writeFile(
            u"screening.csv"_s,
            Header + "0401234567,ring,Ann\r\nP,quiet,\r\nbad line\r\n+1900*,reject,\r\n"));
    QVERIFY(window.start(Book));
    // Opened from the Varnel menu, as a user opens it.
    Form1 *form = window.form.get();
    QMenu *menu = form->varnelMenu().popup(form->mapToGlobal(QPoint(10, 10)));
    QAction *item = menu->findChild<QAction *>(u"Screening"_s);
    QVERIFY(item);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY(form->findChild<ScreeningDialog *>());
    QPointer<ScreeningDialog> dialog = form->findChild<ScreeningDialog *>();
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());

    auto *table = child<QTableWidget>(dialog, "Rules");
    QCOMPARE(table->rowCount(), 3);
    const QStringList patterns {table->item(0, 0)->text(), table->item(1, 0)->text(),
                                table->item(2, 0)->text()};
    QCOMPARE(patterns, (QStringList {u"0401234567"_s, u"P"_s, u"+1900*"_s}));
    QCOMPARE(table->item(0, 1)->text(), u"Ring"_s);
    QCOMPARE(table->item(0, 2)->text(), u"Ann"_s);
    // The line it cannot read is named before saving would drop it.
    auto *fileProblem = child<QLabel>(dialog, "FileProblem");
    QVERIFY(fileProblem->isVisible());
    QVERIFY2(fileProblem->text().contains(u"line 4"), qPrintable(fileProblem->text()));

    auto *pattern = child<QLineEdit>(dialog, "RulePattern");
    auto *ruleAction = child<QComboBox>(dialog, "RuleAction");
    auto *note = child<QLineEdit>(dialog, "RuleNote");
    auto *add = child<QPushButton>(dialog, "AddRule");
    auto *change = child<QPushButton>(dialog, "ChangeRule");
    auto *problem = child<QLabel>(dialog, "PatternProblem");

    // A pattern of none of the forms cannot be added, and the dialog says why.
    pattern->setText(u"0900x*"_s);
    QVERIFY(!add->isEnabled());
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(u"0900x*"), qPrintable(problem->text()));
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 3);

    pattern->setText(u"0900 *"_s);
    QVERIFY(add->isEnabled());
    ruleAction->setCurrentText(u"Reject"_s);
    note->setText(u"premium, expensive"_s);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 4);

    // Edit the withheld rule, then remove the first.
    table->selectRow(1);
    QCOMPARE(pattern->text(), u"P"_s);
    pattern->setText(u"O"_s);
    ruleAction->setCurrentText(u"Reject"_s);
    QTest::mouseClick(change, Qt::LeftButton);
    QCOMPARE(table->item(1, 0)->text(), u"O"_s);
    table->selectRow(0);
    QTest::mouseClick(child<QPushButton>(dialog, "RemoveRule"), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 3);

    // The action for strangers means something only in known mode.
    auto *unknownAction = child<QComboBox>(dialog, "UnknownAction");
    auto *repeat = child<QSpinBox>(dialog, "RepeatMinutes");
    QVERIFY(child<QRadioButton>(dialog, "ModeEveryone")->isChecked());
    QVERIFY(!unknownAction->isEnabled());
    clickRadio(child<QRadioButton>(dialog, "ModeKnown"));
    QVERIFY(unknownAction->isEnabled());
    unknownAction->setCurrentText(u"Reject"_s);
    repeat->setValue(0);

    QTest::mouseClick(child<QPushButton>(dialog, "SaveScreening"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(rules(),
             Header + "O,reject,\r\n+1900*,reject,\r\n0900 *,reject,\"premium, expensive\"\r\n");
    QSettings settings(SettingsFile::path(), QSettings::IniFormat);
    QCOMPARE(settings.value(u"Screening/mode"_s).toString(), u"known"_s);
    QCOMPARE(settings.value(u"Screening/unknownAction"_s).toString(), u"reject"_s);
    QCOMPARE(settings.value(u"Screening/repeatMinutes"_s).toInt(), 0);
    // Read again at once by what screens the calls.
    const Screener &screener = form->callScreen().screener();
    QCOMPARE(screener.rules().size(), 3);
    QCOMPARE(screener.policy().mode, ScreeningPolicy::Mode::Known);
    QCOMPARE(screener.policy().unknownAction, ScreeningRule::Action::Reject);
    QCOMPARE(screener.policy().repeatMinutes, 0);
    QCOMPARE(window.modem.commands().size(), 2);
}

void tst_Form1Screening::dialogCancelChangesNothing()
{
    WindowFixture window;
    const QByteArray before = Header + "P,quiet,\r\nbad line\r\n";
    QVERIFY(writeFile(u"screening.csv"_s, before));
    QVERIFY(QDir().mkpath(QFileInfo(SettingsFile::path()).path()));
    const QByteArray settingsBefore = "[Screening]\nmode=everyone\n";
    QVERIFY(writeFile(SettingsFile::path(), settingsBefore));
    QVERIFY(window.start(Book));
    QPointer<ScreeningDialog> dialog = window.form->showScreening();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    // Enter in the pattern field adds the rule; it does not save the dialog.
    QTest::keyClicks(child<QLineEdit>(dialog, "RulePattern"), u"0900*"_s);
    QTest::keyClick(child<QLineEdit>(dialog, "RulePattern"), Qt::Key_Return);
    QCOMPARE(child<QTableWidget>(dialog, "Rules")->rowCount(), 2);
    QVERIFY(dialog && dialog->isVisible());
    child<QTableWidget>(dialog, "Rules")->selectRow(0);
    QTest::mouseClick(child<QPushButton>(dialog, "RemoveRule"), Qt::LeftButton);
    clickRadio(child<QRadioButton>(dialog, "ModeKnown"));
    QVERIFY(child<QRadioButton>(dialog, "ModeKnown")->isChecked());
    QTest::mouseClick(child<QPushButton>(dialog, "CancelScreening"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(rules(), before);
    QCOMPARE(readFile(SettingsFile::path()), settingsBefore);
    QCOMPARE(window.form->callScreen().screener().rules().size(), 1);
    QCOMPARE(window.form->callScreen().screener().policy().mode, ScreeningPolicy::Mode::Everyone);
}

// The window opens no taller than the desktop's free height less a title bar, and can be made
// as short as what a 1366x768 laptop leaves under its panel: its table gives way, and Save
// stays on the screen.
void tst_Form1Screening::dialogFitsTheDesktop()
{
    constexpr int TitleBar = 48;
    constexpr int LaptopRoom = 768 - 32;
    WindowFixture window;
    QVERIFY(window.start(Book));
    QPointer<ScreeningDialog> dialog = window.form->showScreening();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const int room = dialog->screen()->availableGeometry().height();
    QVERIFY2(dialog->height() + TitleBar <= room,
             qPrintable(u"%1 of %2"_s.arg(dialog->height()).arg(room)));
    QVERIFY(dialog->minimumSizeHint().height() + TitleBar <= LaptopRoom);

    dialog->resize(dialog->width(), dialog->minimumSizeHint().height());
    QTRY_COMPARE(dialog->height(), dialog->minimumSizeHint().height());
    const auto *table = child<QTableWidget>(dialog, "Rules");
    QVERIFY(table->height() > table->horizontalHeader()->height());
    const auto *save = child<QPushButton>(dialog, "SaveScreening");
    QVERIFY(dialog->rect().contains(QRect(save->mapTo(dialog.data(), QPoint()), save->size())));
    dialog->reject();
}

QTEST_MAIN(tst_Form1Screening)
#include "tst_form1screening.moc"
