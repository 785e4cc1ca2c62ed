#include "windowfixture.h"

#include <common/settingsfile.h>
#include <notify/callerspeaker.h>
#include <window/historywindow.h>
#include <window/varnelmenu.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

// The window's menus: the inbound calls menu driven as a user drives it, the Varnel menu with
// the ways to open it, and what the window tells about its controls and windows.
class tst_Form1Menus : public QObject
{
    Q_OBJECT
private slots:
    void callBackDialsOnceAndTheMenuGoesSafely();
    void callerWithoutANumberOffersNothingToDial_data();
    void callerWithoutANumberOffersNothingToDial();
    void recallTakesTheEntryThatMatched();
    void blankListSpaceActsOnlyOnAChosenItem_data();
    void blankListSpaceActsOnlyOnAChosenItem();
    void varnelMenuOpensWhereNoControlTakesTheClick_data();
    void varnelMenuOpensWhereNoControlTakesTheClick();
    void varnelMenuOpensFromTheKeyboard();
    void varnelMenuActions();
    void speakCallersSavedAndSaysWhyNot();
    void trayClickShowsAndHidesTheWindow();
    void everyControlSaysWhatItDoes();
    void windowsAreTitledForWhatTheyAre();
};

namespace {

const QByteArray Book = "\"Office\",\"9,5556666\"\r\n\"Ann\",\"4075552120\"\r\n";

// The last menu of that name open under parent, or null.
QMenu *openMenu(const QObject *parent, const QString &name)
{
    const QList<QMenu *> menus = parent->findChildren<QMenu *>(name);
    for (auto it = menus.crbegin(); it != menus.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

QAction *action(const QMenu *menu, const char *name)
{
    return menu ? menu->findChild<QAction *>(QLatin1StringView(name)) : nullptr;
}

// A right-click on row of the inbound calls, as the window system delivers it.
QMenu *rightClickCall(QAbstractItemView *inCalls, int row)
{
    const QPoint at = inCalls->visualRect(inCalls->model()->index(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, inCalls->viewport()->mapToGlobal(at));
    QApplication::sendEvent(inCalls->viewport(), &event);
    return openMenu(inCalls, u"InCallsMenu"_s);
}

// The Menu key at the control with the focus: the window system turns it into a menu
// request for that control.
void pressMenuKey(QWidget *focus)
{
    const QPoint at = focus->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &event);
}

QStringList texts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *item : menu->actions()) {
        if (!item->isSeparator())
            texts << item->text();
    }
    return texts;
}

bool activate(QWidget *form)
{
    form->activateWindow();
    return QTest::qWaitForWindowActive(form);
}

} // namespace

// The menu is deleted as it closes; the dial's wait for the modem used to run inside the
// menu's own mouse handler, which then wrote into the freed menu. The sanitizer build catches
// that write.
void tst_Form1Menus::callBackDialsOnceAndTheMenuGoesSafely()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("5556666");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);

    // The modem answers the dial half a second late.
    window.modem.holdReplies(true);
    bool clicking = false;
    bool dialledInsideTheClick = false;
    connect(&window.modem, &ModemSimulator::commandReceived, this, [&](const QByteArray &command) {
        if (!command.startsWith("ATDT"))
            return;
        dialledInsideTheClick |= clicking;
        QTimer::singleShot(500, &window.modem, [&] { window.modem.releaseReplies(); });
    });

    for (int round = 1; round <= 2; ++round) {
        QPointer<QMenu> menu = rightClickCall(inCalls, 0);
        QVERIFY(menu);
        QAction *callBack = action(menu, "CallBack");
        QVERIFY(callBack && callBack->isEnabled());
        // Clicked from the application's loop, as a user's click arrives.
        QEventLoop loop;
        QTimer::singleShot(0, menu, [&] {
            clicking = true;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(callBack).center());
            clicking = false;
        });
        const auto over = [&] {
            return !menu && window.modem.commands().size() == 2 + round
                    && window.modem.heldReplies() == 0 && window.form->modemLink().waitDepth() == 0;
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (over())
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // The wait for the modem ran after the menu's mouse handler had returned.
        QVERIFY(!dialledInsideTheClick);
        QVERIFY(!menu);
        QCOMPARE(window.modem.commands().count("ATDT9,5556666H"), round);
        QCOMPARE(window.modem.commands().size(), 2 + round);
    }
    QCOMPARE(window.form->toDial(), u"9,5556666"_s);
    // The window goes on serving the modem.
    window.modem.holdReplies(false);
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATH"));
}

void tst_Form1Menus::callerWithoutANumberOffersNothingToDial_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("private") << QByteArray("P");
    QTest::newRow("unavailable") << QByteArray("O");
}

void tst_Form1Menus::callerWithoutANumberOffersNothingToDial()
{
    QFETCH(QByteArray, word);
    WindowFixture window;
    QVERIFY(window.start(Book));
    QVERIFY(activate(window.form.get()));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring(word);
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    QGuiApplication::clipboard()->setText(u"kept"_s);
    window.form->setToDial(u"555"_s);

    // By mouse and by the Menu key, which opens the Varnel menu headed by the call's actions.
    inCalls->setFocus(Qt::MouseFocusReason);
    inCalls->setCurrentIndex(inCalls->model()->index(0, 0));
    const std::function<QMenu *()> openers[] = {
            [&] {
                pressMenuKey(inCalls);
                return openMenu(window.form.get(), u"VarnelMenu"_s);
            },
            [&] { return rightClickCall(inCalls, 0); },
    };
    for (const auto &open : openers) {
        QPointer<QMenu> menu = open();
        QVERIFY(menu);
        for (const char *name : {"CallBack", "CopyNumber", "AddToBook"}) {
            QAction *item = action(menu, name);
            QVERIFY2(item, name);
            QVERIFY2(!item->isEnabled(), name);
            QCOMPARE(item->toolTip(), u"No number to call back"_s);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            QVERIFY(menu && menu->isVisible());
            item->trigger();
        }
        menu->close();
    }
    QTest::qWait(100);
    QCOMPARE(window.modem.commands().size(), 2); // the start-up's only
    QCOMPARE(QGuiApplication::clipboard()->text(), u"kept"_s);
    QCOMPARE(window.form->toDial(), u"555"_s);

    // A plain click recalls as it always has.
    WindowFixture::clickRow(inCalls, 0);
    QCOMPARE(window.form->toDial(), QString::fromLatin1(word));
}

void tst_Form1Menus::recallTakesTheEntryThatMatched()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("14075552120", "ANN");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    window.modem.ring("5556666");
    QTRY_COMPARE(inCalls->model()->rowCount(), 2);

    // The stored numbers: with the outside line's prefix, without the country's.
    WindowFixture::clickRow(inCalls, 0);
    QCOMPARE(window.form->toDial(), u"9,5556666"_s);
    QCOMPARE(window.form->toName(), u"Office"_s);
    WindowFixture::clickRow(inCalls, 1);
    QCOMPARE(window.form->toDial(), u"4075552120"_s);
    QCOMPARE(window.form->toName(), u"Ann"_s);

    // Call back by the same rule.
    QMenu *menu = rightClickCall(inCalls, 1);
    QVERIFY(menu);
    action(menu, "CallBack")->trigger();
    menu->close();
    QTRY_COMPARE(window.modem.commands().last(), QByteArray("ATDT4075552120H"));
}

void tst_Form1Menus::blankListSpaceActsOnlyOnAChosenItem_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("tab"); // the list got the focus by Tab; else the window is fresh
    QTest::newRow("Book after Tab") << QByteArray("Book") << true;
    QTest::newRow("Book in a fresh window") << QByteArray("Book") << false;
    QTest::newRow("InCalls after Tab") << QByteArray("InCalls") << true;
    QTest::newRow("InCalls in a fresh window") << QByteArray("InCalls") << false;
}

void tst_Form1Menus::blankListSpaceActsOnlyOnAChosenItem()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, tab);
    WindowFixture window;
    QVERIFY(window.start(Book));
    QVERIFY(activate(window.form.get()));
    auto *view = window.control<QAbstractItemView>(list.constData());
    window.modem.ring("5556666");
    QTRY_COMPARE(window.control<QAbstractItemView>("InCalls")->model()->rowCount(), 1);
    window.form->setToDial(u"typed"_s);
    window.form->setToName(u"by hand"_s);

    if (tab) {
        // Tab from the control before the list.
        QWidget *before = view->previousInFocusChain();
        while (!(before->focusPolicy() & Qt::TabFocus))
            before = before->previousInFocusChain();
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
    } else {
        // Another window has the focus; the first click into this one activates it between
        // the press and the release, and the list gets the focus then.
        QWidget other;
        other.show();
        QVERIFY(activate(&other));
        const QPoint blank = WindowFixture::emptyArea(view);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, blank);
        QVERIFY(activate(window.form.get()));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, blank);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, blank);
    }
    WindowFixture::doubleClickEmptyArea(view);
    WindowFixture::clickEmptyArea(view);
    QTest::qWait(100);
    QCOMPARE(window.modem.commands().size(), 2); // the start-up's only
    QCOMPARE(window.form->toDial(), u"typed"_s);
    QCOMPARE(window.form->toName(), u"by hand"_s);

    // Once an item is chosen, the blank space acts on it.
    WindowFixture::clickRow(view, 0);
    window.form->setToDial(QString());
    WindowFixture::clickEmptyArea(view);
    QVERIFY(!window.form->toDial().isEmpty());
}

void tst_Form1Menus::varnelMenuOpensWhereNoControlTakesTheClick_data()
{
    QTest::addColumn<QByteArray>("under"); // the control under the click, or none
    QTest::newRow("between controls") << QByteArray();
    QTest::newRow("a label") << QByteArray("InDTFM");
    QTest::newRow("a button") << QByteArray("Clear");
}

void tst_Form1Menus::varnelMenuOpensWhereNoControlTakesTheClick()
{
    QFETCH(QByteArray, under);
    WindowFixture window;
    QVERIFY(window.start(Book));
    QWidget *form = window.form.get();
    // Left of the keypad's first column there is only the window.
    const QPoint at = under.isEmpty()
            ? QPoint(12, window.control<QPushButton>("Digit0")->geometry().center().y())
            : window.control<QWidget>(under.constData())->geometry().center();
    QVERIFY(under.isEmpty() == (form->childAt(at) == nullptr));

    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = openMenu(form, u"VarnelMenu"_s);
    QVERIFY(menu);
    QCOMPARE(texts(menu),
             (QStringList {u"Call history..."_s, u"Screening..."_s, u"Answering machine..."_s,
                           u"Check caller ID..."_s, u"Share calls..."_s, u"Speak callers"_s,
                           u"Import contacts..."_s, u"Export contacts..."_s,
                           u"Choose port..."_s, u"About"_s}));
    menu->close();
}

void tst_Form1Menus::varnelMenuOpensFromTheKeyboard()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    QVERIFY(activate(window.form.get()));
    const auto opened = [&] {
        QMenu *menu = openMenu(window.form.get(), u"VarnelMenu"_s);
        if (menu)
            menu->close();
        QTest::qWait(10); // deleted as it closes
        // The window is active again, as it is once a popup has gone.
        return activate(window.form.get()) && menu != nullptr;
    };

    // F10 at any control, the text fields included.
    for (const char *name : {"ToDial", "Special", "Call", "Book", "InCalls"}) {
        auto *control = window.control<QWidget>(name);
        control->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(control, Qt::Key_F10);
        QVERIFY2(opened(), name);
    }
    // The Menu key at a button or a list.
    for (const char *name : {"Rispuonne", "Digit4", "Alpha", "Book", "InCalls"}) {
        auto *control = window.control<QWidget>(name);
        control->setFocus(Qt::OtherFocusReason);
        pressMenuKey(control);
        QVERIFY2(opened(), name);
    }
    // A text field keeps its own menu of editing actions for the Menu key.
    auto *toDial = window.control<QLineEdit>("ToDial");
    toDial->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    pressMenuKey(toDial);
    QVERIFY(!opened());
}

void tst_Form1Menus::varnelMenuActions()
{
    WindowFixture window;
    QVERIFY(window.start(Book));
    Form1 *form = window.form.get();
    const auto choose = [&](const char *name) {
        QMenu *menu = form->varnelMenu().popup(form->mapToGlobal(QPoint(10, 10)));
        QAction *item = action(menu, name);
        const bool enabled = item && item->isEnabled();
        if (enabled)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        menu->close();
        return enabled;
    };

    QVERIFY(choose("History"));
    QTRY_VERIFY(form->findChild<HistoryWindow *>()
                && form->findChild<HistoryWindow *>()->isVisible());

    // The Book list's own import and export.
    QVERIFY(choose("Import"));
    QTRY_COMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.last().kind, Messages::Kind::ChooseFile);
    QCOMPARE(window.messages.last().title, u"Import Contacts"_s);
    QVERIFY(choose("Export"));
    QTRY_COMPARE(window.messages.size(), 2);
    QCOMPARE(window.messages.last().kind, Messages::Kind::ChooseFile);
    QVERIFY2(window.messages.last().title.startsWith(u"Export"),
             qPrintable(window.messages.last().title));

    // Choosing a port is for whoever started the window; nobody to ask, nothing offered.
    QVERIFY(!choose("ChoosePort"));
    QSignalSpy portAsked(form, &Form1::choosePortRequested);
    QVERIFY(portAsked.isValid());
    QVERIFY(choose("ChoosePort"));
    QTRY_COMPARE(portAsked.size(), 1);

    QVERIFY(choose("About"));
    QTRY_VERIFY(form->findChild<QMessageBox *>(u"About"_s));
    auto *about = form->findChild<QMessageBox *>(u"About"_s);
    QCOMPARE(about->windowTitle(), u"About \u2014 Varnel"_s);
    QVERIFY2(about->informativeText().contains(window.modem.portName()),
             qPrintable(about->informativeText()));
    QVERIFY(!about->isModal());
    about->close();
    QCOMPARE(window.modem.commands().size(), 2); // none of it spoke to the modem
}

void tst_Form1Menus::speakCallersSavedAndSaysWhyNot()
{
    QFile::remove(SettingsFile::path());
    WindowFixture window;
    QVERIFY(window.start());
    Form1 *form = window.form.get();
    // The menu is deleted as it closes.
    const auto speakAction = [form](QPointer<QMenu> *menu) {
        *menu = form->varnelMenu().popup(form->mapToGlobal(QPoint(10, 10)));
        return action(*menu, "SpeakCallers");
    };
    QPointer<QMenu> menu;
    QAction *speak = speakAction(&menu);
    QVERIFY(speak);
    QVERIFY(speak->isCheckable());
    QVERIFY(!speak->isChecked()); // off by default
    // This machine may have no speech engine; then the entry says so instead of doing nothing.
    const QString unavailable = CallerSpeaker::unavailableReason();
    QCOMPARE(speak->isEnabled(), unavailable.isEmpty());
    if (!unavailable.isEmpty()) {
        QCOMPARE(speak->toolTip(), unavailable);
        QCOMPARE(speak->statusTip(), unavailable);
    }
    menu->close();
    QTRY_VERIFY(!menu);

    // With an engine: toggled, it is saved and takes effect at once.
    form->varnelMenu().setSpeaking([form] { return form->callerSpeaker().isEnabled(); },
                                   [] { return QString(); });
    for (const bool on : {true, false}) {
        speak = speakAction(&menu);
        QVERIFY(speak->isEnabled());
        QCOMPARE(speak->isChecked(), !on);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(speak).center());
        QTRY_COMPARE(form->callerSpeaker().isEnabled(), on);
        QCOMPARE(CallerSpeaker::loadSetting(SettingsFile::path()), on);
        QTRY_VERIFY(!menu);
    }
    QCOMPARE(window.modem.commands().size(), 2); // none of it spoke to the modem
    QVERIFY(window.messages.isEmpty());
}

void tst_Form1Menus::trayClickShowsAndHidesTheWindow()
{
    WindowFixture window;
    QVERIFY(window.start());
    VarnelMenu &menu = window.form->varnelMenu();
    menu.toggleWindow();
    QVERIFY(!window.form->isVisible());
    // Hidden, the window still takes the modem's calls.
    window.modem.ring("0401234");
    QTRY_COMPARE(window.control<QAbstractItemView>("InCalls")->model()->rowCount(), 1);
    menu.toggleWindow();
    QVERIFY(window.form->isVisible());
    window.form->showMinimized();
    menu.toggleWindow();
    QVERIFY(window.form->isVisible() && !window.form->isMinimized());
}

void tst_Form1Menus::everyControlSaysWhatItDoes()
{
    WindowFixture window;
    QVERIFY(window.start());
    QStringList silent;
    QStringList tips;
    for (QWidget *control : window.form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<QAbstractButton *>(control) && !qobject_cast<QAbstractItemView *>(control)
            && !qobject_cast<QLineEdit *>(control) && !qobject_cast<QPlainTextEdit *>(control))
            continue;
        if (control->toolTip().isEmpty())
            silent << control->objectName();
        tips << control->toolTip();
    }
    QVERIFY2(silent.isEmpty(), qPrintable(silent.join(u", ")));
    // 17 buttons and the check box, 3 text fields, 2 lists: each its own words.
    QCOMPARE(tips.size(), 23);
    tips.removeDuplicates();
    QCOMPARE(tips.size(), 23);
}

void tst_Form1Menus::windowsAreTitledForWhatTheyAre()
{
    QCOMPARE(Messages::windowTitle(u"Phone book not saved"_s),
             u"Phone book not saved \u2014 Varnel"_s);
    QCOMPARE(Messages::windowTitle(u"Call history \u2014 Varnel"_s),
             u"Call history \u2014 Varnel"_s);

    WindowFixture window;
    QVERIFY(window.start());
    QCOMPARE(window.form->windowTitle(), u"Varnel"_s);
    // A message as the user sees it, not as a test reads it.
    Messages::setInterceptor({});
    Messages::warn(window.form.get(), u"Phone book not saved"_s, u"The disk is full."_s);
    auto *box = window.form->findChild<QMessageBox *>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"Phone book not saved \u2014 Varnel"_s);
    box->close();
}

QTEST_MAIN(tst_Form1Menus)
#include "tst_form1menus.moc"
