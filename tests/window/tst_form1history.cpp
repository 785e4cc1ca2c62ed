/*
 * Tests the inbound calls list beyond its entries: tooltips, the right-click menu, the calls.csv
 * file and the call history window with its recorded messages. Each test builds a WindowFixture in
 * the working directory, writes any phone book, calls.csv or message files it needs, and starts
 * the window. It then makes the simulated modem ring and waits with QTRY for the list to grow,
 * because rings reach the window through the event loop. Next it drives the window as a user
 * would, finding controls by object name. Finally it checks model data, file bytes, the modem's
 * command log and the messages the fixture intercepted instead of showing.
 */
#include "windowfixture.h"

#include <history/messagebox.h>
#include <voice/audio/soundplayer.h>
#include <voice/messagefile.h>
#include <window/historywindow.h>

#include "../testfiles.h"

#include <QApplication>
#include <QAudioDevice>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

// The inbound calls in the window beyond their entries: the whole caller in a tooltip, the
// context menu, calls.csv and the call history window.
class tst_Form1History : public QObject
{
    Q_OBJECT
private slots:
    void tooltipsHoldTheWholeCaller();
    void menuActsOnTheCallItWasOpenedOn_data();
    void menuActsOnTheCallItWasOpenedOn();
    void callsAreAppendedToCallsCsv();
    void unwritableHistoryIsSaidOnce();
    void historyWindowListsFiltersRecallsAndExports();
    void messagesArePlayedSavedAndDeleted();
};

namespace {

// One phone book entry whose number is the one several tests ring, so the call can be matched to
// "Alice".
const QByteArray Book = "\"Alice\",\"0401234567\"\r\n";

// What a right-click on row (or below the rows, for -1) opens.
QMenu *openMenu(QAbstractItemView *view, int row)
{
    // For a row, the centre of its first cell; for -1, a point 4 pixels inside the viewport's
    // bottom-left corner, which is blank only while the rows do not reach the bottom, as with the
    // one or two rows used here.
    const QPoint at = row >= 0 ? view->visualRect(view->model()->index(row, 0)).center()
                               : QPoint(4, view->viewport()->height() - 4);
    // The event carries the viewport-local and the global position, as a real right-click does;
    // sendEvent delivers it synchronously, so any menu the handler creates already exists when the
    // lookup below runs.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // The menu is found by its object name among the view's descendants; the last match is taken,
    // so an earlier menu that has not yet been deleted is passed over.
    const QList<QMenu *> menus = view->findChildren<QMenu *>(QStringLiteral("InCallsMenu"));
    return menus.isEmpty() ? nullptr : menus.last();
}

QAction *action(QMenu *menu, const char *name)
{
    // A null menu gives a null action, so lookups can be chained; callers that dereference the
    // result assume the action exists.
    return menu ? menu->findChild<QAction *>(QLatin1StringView(name)) : nullptr;
}

// Chooses the action as a click would: triggered, then the menu closes.
bool choose(QMenu *menu, const char *name)
{
    QAction *chosen = action(menu, name);
    // A missing or disabled action returns false without triggering, so QVERIFY(choose(...)) fails
    // instead of passing with nothing done.
    if (!chosen || !chosen->isEnabled())
        return false;
    chosen->trigger();
    menu->close();
    return true;
}

// A message as the answering machine keeps it in the folder "messages".
bool keepMessage(const QString &name, int seconds)
{
    // Creates the folder, then writes seconds × SampleRate bytes and finishes the file, stopping
    // at the first failure; for example, 3 seconds give 3 × SampleRate bytes, which the history
    // lists as 00:03.
    MessageFile file;
    return QDir().mkpath(u"messages"_qs) && file.open(u"messages/"_qs + name, nullptr)
            && file.append(QByteArray(seconds * MessageFile::SampleRate, '\x10'), nullptr)
            && file.finish(nullptr);
}

} // namespace

void tst_Form1History::tooltipsHoldTheWholeCaller()
{
    WindowFixture window;
    // A long name and number, so the entry is wider than the list (checked below) and only the
    // tooltip can show all of it.
    QVERIFY(window.start("\"Alexandra Konstantinopoulou\",\"0401234567890\"\r\n"));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0401234567890");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);

    const QString tip = inCalls->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(u"0401234567890"_qs), qPrintable(tip));
    QVERIFY2(tip.contains(u"Alexandra Konstantinopoulou"_qs), qPrintable(tip));
    // Only the hour of the current time is looked for, so minutes passing between the ring and
    // this check do not matter.
    QVERIFY2(tip.contains(QTime::currentTime().toString(u"hh:")), qPrintable(tip));
    // The entry itself is as it always was; the list is too narrow for it.
    QVERIFY(inCalls->model()->index(0, 0).data().toString().endsWith(
            u") Alexandra Konstantinopoulou"_qs));
    // The cell is narrower than the text's advance, so the entry cannot be read in full in the
    // list itself.
    QVERIFY(inCalls->visualRect(inCalls->model()->index(0, 0)).width()
            < inCalls->fontMetrics().horizontalAdvance(
                    inCalls->model()->index(0, 0).data().toString()));

    const QAbstractItemModel *book = window.control<QListView>("Book")->model();
    // The phone book's tooltip is the name and number on two lines.
    QCOMPARE(book->index(0, 0).data(Qt::ToolTipRole).toString(),
             u"Alexandra Konstantinopoulou\n0401234567890"_qs);
}

void tst_Form1History::menuActsOnTheCallItWasOpenedOn_data()
{
    // Each row names one menu action by its object name; the test body then checks that action's
    // own effect.
    QTest::addColumn<QByteArray>("chosen");
    QTest::newRow("Call back") << QByteArray("CallBack");
    QTest::newRow("Copy number") << QByteArray("CopyNumber");
    QTest::newRow("Add to phone book") << QByteArray("AddToBook");
}

void tst_Form1History::menuActsOnTheCallItWasOpenedOn()
{
    QFETCH(QByteArray, chosen);
    WindowFixture window;
    QVERIFY(window.start(Book));
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0401234567", "ALICE");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    // Cleared so the CopyNumber check sees only what the menu copied.
    QGuiApplication::clipboard()->clear();

    // A new call is listed above while the menu is open.
    QMenu *menu = openMenu(inCalls, 0);
    QVERIFY(menu);
    // The new call becomes row 0, which moves Alice's call to row 1; the open menu must still act
    // on Alice's call and not on whatever row 0 now holds.
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 2);
    QVERIFY(choose(menu, chosen.constData()));

    if (chosen == "CallBack") {
        // Recalled as a click does, then dialled as Call does.
        QTRY_COMPARE(window.modem.commands().last(), QByteArray("ATDT0401234567H"));
        QCOMPARE(window.form->toName(), u"Alice"_qs);
    } else if (chosen == "CopyNumber") {
        QCOMPARE(QGuiApplication::clipboard()->text(), u"0401234567"_qs);
        // Copying leaves the number field empty; only the recall and the book actions fill it.
        QCOMPARE(window.form->toDial(), QString());
    } else {
        QCOMPARE(window.form->toDial(), u"0401234567"_qs);
        QCOMPARE(window.form->toName(), u"Alice"_qs);
        // Add to phone book puts the focus in the ToName field, ready for typing a name.
        QCOMPARE(window.form->focusWidget(), window.control<QLineEdit>("ToName"));
    }
    if (chosen != "CallBack")
        QCOMPARE(window.modem.commands().size(), 2); // the start-up's only

    // Below the calls the menu offers only the history.
    QMenu *empty = openMenu(inCalls, -1);
    QVERIFY(empty);
    QVERIFY(!action(empty, "CallBack")->isEnabled());
    QVERIFY(action(empty, "CallHistory")->isEnabled());
    empty->close();
}

void tst_Form1History::callsAreAppendedToCallsCsv()
{
    WindowFixture window;
    QVERIFY(WindowFixture::writeBook(Book));
    {
        QFile old(u"calls.csv"_qs);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An old file of four columns whose name holds a comma and doubled quotes, so the upgrade
        // must keep the CSV quoting byte for byte (compared at lines[1]).
        old.write("date,time,number,name\r\n2024-05-01,17:04:48,\"0401\",\"Bob, \"\"B\"\"\"\r\n");
    }
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0401234567", "ALICE");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    // Each call's line is written once its outcome is known: answered when Answer's last reply
    // came, missed for the one still ringing when the program closes.
    QTest::mouseClick(window.control<QPushButton>("Rispuonne"), Qt::LeftButton);
    // Splitting on LF gives the header, the old line, the answered call and an empty tail, so four
    // parts show the answered call was written as soon as Rispuonne was clicked.
    QCOMPARE(fileBytes(u"calls.csv"_qs).split('\n').size(), 4);
    QTest::mouseClick(window.control<QPushButton>("Appicc"), Qt::LeftButton);
    window.modem.ring("P");
    QTRY_COMPARE(inCalls->model()->rowCount(), 2);
    // Still four: the call from "P" is ringing and has no line until the window closes.
    QCOMPARE(fileBytes(u"calls.csv"_qs).split('\n').size(), 4);
    window.form->close();

    // The file of four columns was upgraded before the first call was added.
    const QList<QByteArray> lines = fileBytes(u"calls.csv"_qs).split('\n');
    QCOMPARE(lines.size(), 5); // the last one empty, behind the last CR LF
    QCOMPARE(lines[0], QByteArray("date,time,number,name,outcome,message,network_name\r"));
    QCOMPARE(lines[1], QByteArray("2024-05-01,17:04:48,\"0401\",\"Bob, \"\"B\"\"\",,,\r"));
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    QVERIFY2(lines[2].startsWith(today + ',')
                     && lines[2].endsWith(",\"0401234567\",\"Alice\",answered,\"\",\"ALICE\"\r"),
             lines[2].constData());
    // A caller with no book entry and no network name gets empty quoted fields.
    QVERIFY2(lines[3].endsWith(",\"P\",\"\",missed,\"\",\"\"\r"), lines[3].constData());
    QVERIFY(window.messages.isEmpty());
}

void tst_Form1History::unwritableHistoryIsSaidOnce()
{
    WindowFixture window;
    // A directory named calls.csv makes the history file impossible to open or write.
    QVERIFY(QDir().mkpath(u"calls.csv/inside"_qs));
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    window.modem.ring("0401234567");
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 2);

    // Two calls failed to be recorded, yet there is only one warning.
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY2(window.messages.first().text.contains(u"calls.csv"_qs),
             qPrintable(window.messages.first().text));
}

void tst_Form1History::historyWindowListsFiltersRecallsAndExports()
{
    WindowFixture window;
    QVERIFY(WindowFixture::writeBook(Book));
    {
        // Bob's call came before Alice was in the book.
        QFile old(u"calls.csv"_qs);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Newest first in the window: row 0 is the 05-03 call and row 2 is the 09:00 call, whose
        // stored name is empty.
        old.write("date,time,number,name,outcome,message,network_name\r\n"
                  "2024-05-01,09:00:00,\"0401234567\",\"\",missed,\"\",\"\"\r\n"
                  "2024-05-02,10:00:00,\"0555\",\"Bob\",answered,\"\",\"\"\r\n"
                  "2024-05-03,11:00:00,\"0401234567\",\"Alice\",missed,\"\",\"\"\r\n");
    }
    QVERIFY(window.start());
    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    QMenu *menu = openMenu(inCalls, -1);
    QVERIFY(choose(menu, "CallHistory"));
    auto *history = window.form->findChild<HistoryWindow *>();
    QVERIFY(history);
    QVERIFY(QTest::qWaitForWindowExposed(history));
    QCOMPARE(history->windowTitle(), u"Call history — Varnel"_qs);
    auto *table = history->findChild<QTableView *>(u"Calls"_qs);
    const QAbstractItemModel *calls = table->model();
    const auto cell = [&](int row, int column) {
        return calls->index(row, column).data().toString();
    };
    QCOMPARE(calls->rowCount(), 3);
    QCOMPARE(cell(0, CallHistoryModel::DateColumn), u"2024-05-03"_qs);
    QCOMPARE(cell(2, CallHistoryModel::TimeColumn), u"09:00:00"_qs);
    // The empty stored name is shown as Alice from the current book, and the Calls column counts
    // both rows with that number.
    QCOMPARE(cell(2, CallHistoryModel::NameColumn), u"Alice"_qs);
    QCOMPARE(cell(2, CallHistoryModel::CallsColumn), u"2"_qs);
    QCOMPARE(cell(1, CallHistoryModel::OutcomeColumn), u"Answered"_qs);

    // The outcome box beside the filter field.
    auto *outcome = history->findChild<QComboBox *>(u"Outcome"_qs);
    QVERIFY(outcome);
    QCOMPARE(outcome->currentText(), u"All outcomes"_qs);
    // One entry per known outcome, plus "All outcomes" at index 0.
    QCOMPARE(outcome->count(), 1 + int(CallOutcomes::Known.size()));
    outcome->setCurrentIndex(outcome->findText(u"Missed"_qs));
    // Missed keeps the 09:00 and 11:00 calls; the status line then reads "2 of 3".
    QCOMPARE(calls->rowCount(), 2);
    QCOMPARE(history->findChild<QLabel *>(u"Status"_qs)->text(), u"2 of 3 calls"_qs);
    outcome->setCurrentIndex(outcome->findText(u"Busy"_qs));
    QCOMPARE(calls->rowCount(), 0);
    outcome->setCurrentIndex(0);
    QCOMPARE(calls->rowCount(), 3);

    // Typing "bob" keeps only Bob's row, so the filter is case-insensitive on the name.
    QTest::keyClicks(history->findChild<QLineEdit *>(u"Filter"_qs), u"bob"_qs);
    QCOMPARE(calls->rowCount(), 1);
    QCOMPARE(cell(0, CallHistoryModel::NumberColumn), u"0555"_qs);
    WindowFixture::doubleClickRow(table, 0);
    QCOMPARE(window.form->toDial(), u"0555"_qs);
    QCOMPARE(window.form->toName(), u"Bob"_qs);

    const QString exported = QDir::current().filePath(u"bob.csv"_qs);
    // The file dialog's answer is set in advance; the request is still recorded, and its details
    // carry the suggested file name.
    Messages::answerNextFileChoice(exported);
    QTest::mouseClick(history->findChild<QPushButton *>(u"Export"_qs), Qt::LeftButton);
    const Messages::Message asked = window.messages.takeLast();
    QCOMPARE(asked.kind, Messages::Kind::ChooseFile);
    QCOMPARE(asked.details, u"calls-export.csv"_qs);
    // The export holds only the rows the filter leaves, under the full header.
    QCOMPARE(fileBytes(exported),
             QByteArray("date,time,number,name,outcome,message,network_name\r\n"
                        "2024-05-02,10:00:00,\"0555\",\"Bob\",answered,\"\",\"\"\r\n"));

    // A call while the window is open is listed there too, and the menu raises the same window.
    history->findChild<QLineEdit *>(u"Filter"_qs)->clear();
    window.modem.ring("0405550199");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    QTest::mouseClick(window.control<QPushButton>("Rispuonne"), Qt::LeftButton);
    QTRY_COMPARE(calls->rowCount(), 4);
    QCOMPARE(cell(0, CallHistoryModel::NumberColumn), u"0405550199"_qs);
    QCOMPARE(history->findChild<QLabel *>(u"Status"_qs)->text(), u"4 calls"_qs);
    QVERIFY(choose(openMenu(inCalls, 0), "CallHistory"));
    // Choosing Call history again raises the open window; it does not make a second one.
    QCOMPARE(window.form->findChildren<HistoryWindow *>().size(), 1);
    QVERIFY(window.messages.isEmpty());
}

void tst_Form1History::messagesArePlayedSavedAndDeleted()
{
    WindowFixture window;
    const QString three = u"2026-01-02_090000_0401234567.wav"_qs;
    const QString one = u"2026-01-03_100000_-.wav"_qs;
    QVERIFY(keepMessage(three, 3));
    QVERIFY(keepMessage(one, 1));
    // Newest first, the rows are: an answered call with no message, the 1-second message, the
    // 3-second message, and a message whose file was never kept.
    QVERIFY(writeFile(u"calls.csv"_qs,
                      "date,time,number,name,outcome,message,network_name\r\n"
                      "2026-01-01,08:00:00,\"0555\",\"\",message,"
                      "\"2026-01-01_080000_0555.wav\",\"\"\r\n"
                      "2026-01-02,09:00:00,\"0401234567\",\"\",message,\""
                              + three.toUtf8()
                              + "\",\"\"\r\n"
                                "2026-01-03,10:00:00,\"-\",\"\",message,\""
                              + one.toUtf8()
                              + "\",\"\"\r\n"
                                "2026-01-04,11:00:00,\"0555\",\"\",answered,\"\",\"\"\r\n"));
    // Kept to show below that deleting a message leaves calls.csv unchanged.
    const QByteArray callsBefore = fileBytes(u"calls.csv"_qs);
    QVERIFY(window.start());

    auto *inCalls = window.control<QAbstractItemView>("InCalls");
    // Only the two message files on disk count as unheard; the missing one does not.
    QVERIFY2(inCalls->toolTip().endsWith(u"\n2 unheard messages"_qs),
             qPrintable(inCalls->toolTip()));
    window.modem.ring("0401234567");
    QTRY_COMPARE(inCalls->model()->rowCount(), 1);
    const QModelIndex entry = inCalls->model()->index(0, 0);
    QVERIFY(entry.data(Qt::ToolTipRole).toString().endsWith(u"\n2 unheard messages"_qs));

    HistoryWindow *history = window.form->showHistory();
    // An empty audio device, so playing fails the same way on any machine.
    history->player().setDevice(QAudioDevice()); // a desktop without speakers
    auto *table = history->findChild<QTableView *>(u"Calls"_qs);
    const QAbstractItemModel *calls = table->model();
    auto *status = history->findChild<QLabel *>(u"Status"_qs);
    auto *play = history->findChild<QPushButton *>(u"PlayMessage"_qs);
    auto *save = history->findChild<QPushButton *>(u"SaveMessage"_qs);
    auto *remove = history->findChild<QPushButton *>(u"DeleteMessage"_qs);
    const auto message = [&](int row, int role = Qt::DisplayRole) {
        return calls->index(row, CallHistoryModel::MessageColumn).data(role);
    };
    QCOMPARE(calls->rowCount(), 4);
    QCOMPARE(message(0).toString(), QString());
    QCOMPARE(message(1).toString(), u"00:01"_qs);
    QCOMPARE(message(2).toString(), u"00:03"_qs);
    QCOMPARE(message(3).toString(), u"missing"_qs);
    QCOMPARE(message(2, CallHistoryModel::UnheardRole).toBool(), true);
    QCOMPARE(status->text(), u"4 calls; 2 unheard messages"_qs);

    const auto select = [&](int row) { table->setCurrentIndex(calls->index(row, 0)); };
    select(0);
    // Row 0 has no message, so Play and Delete are disabled.
    QVERIFY(!play->isEnabled());
    QVERIFY(!remove->isEnabled());
    select(3);
    // Row 3's file is missing, so there is nothing to play or save.
    QVERIFY(!play->isEnabled());
    QVERIFY(!save->isEnabled());

    // Asked to play without speakers: it says why in the window, and counts as heard.
    select(2);
    QVERIFY(play->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY2(status->text().contains(u"not played"_qs), qPrintable(status->text()));
    QVERIFY2(status->text().contains(u"1 unheard message;"_qs), qPrintable(status->text()));
    QCOMPARE(message(2, CallHistoryModel::UnheardRole).toBool(), false);
    // Hearing a message lowers the count in every place it is shown: the model, the message box
    // and both tooltips.
    QCOMPARE(window.form->messageBox().unheardCount(), 1);
    QVERIFY(inCalls->toolTip().endsWith(u"\n1 unheard message"_qs));
    QVERIFY(entry.data(Qt::ToolTipRole).toString().endsWith(u"\n1 unheard message"_qs));
    QVERIFY(window.messages.isEmpty()); // nothing in a dialog

    const QString copy = QDir::current().filePath(u"copy.wav"_qs);
    Messages::answerNextFileChoice(copy);
    QTest::mouseClick(save, Qt::LeftButton);
    const Messages::Message asked = window.messages.takeLast();
    QCOMPARE(asked.kind, Messages::Kind::ChooseFile);
    // The suggested name is the message's own file name, and the copy is byte-identical.
    QCOMPARE(asked.details, three);
    QCOMPARE(fileBytes(copy), fileBytes(u"messages/"_qs + three));

    // Cancelled, the file stays; confirmed, it goes and the call stays as it was.
    select(1);
    // Declining the question keeps the file.
    Messages::answerNextQuestion(false);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(window.messages.takeLast().kind, Messages::Kind::Question);
    QVERIFY(QFile::exists(u"messages/"_qs + one));
    Messages::answerNextQuestion(true);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(!QFile::exists(u"messages/"_qs + one));
    // Once deleted, the cell says so and Play is disabled, but the call keeps its Message outcome
    // and calls.csv is not rewritten.
    QCOMPARE(message(1).toString(), u"deleted"_qs);
    QCOMPARE(calls->index(1, CallHistoryModel::OutcomeColumn).data().toString(), u"Message"_qs);
    QVERIFY(!play->isEnabled());
    QCOMPARE(fileBytes(u"calls.csv"_qs), callsBefore);
    // The deleted 1-second message was the last unheard one, so the count drops to 0 and "unheard"
    // leaves the tooltips.
    QCOMPARE(window.form->messageBox().unheardCount(), 0);
    QCOMPARE(inCalls->toolTip().contains(u"unheard"_qs), false);
    QVERIFY(!entry.data(Qt::ToolTipRole).toString().contains(u"unheard"_qs));
}

QTEST_MAIN(tst_Form1History)
#include "tst_form1history.moc"
