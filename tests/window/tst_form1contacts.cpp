/*
 * Drives the main window's phone book list and its contact files through WindowFixture, with
 * SavedBook as the stored book in most tests. Return or Enter in the number and name fields dials
 * or stores, and the Book list's context menu offers import and export. Each dialog the window
 * opens is answered by an answer queued with Messages before the action is triggered. The messages
 * are checked as soon as trigger() returns, so no answer can be given afterwards. Each test then
 * checks the recorded messages, the rows the Book view shows, the book file and any exported file.
 */
#include "windowfixture.h"

#include "../testfiles.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

// Contacts in and out through the Book list's context menu, and Return in the fields.
class tst_Form1Contacts : public QObject
{
    Q_OBJECT
private slots:
    void returnCallsAndSaves();
    void contextMenuOffersImportAndExport();
    void importAsksThenAddsWithOneRewrite();
    void importCancelledChangesNothing();
    void unreadableImportIsReported();
    void exportWritesTheSelectionOrAll();
    void exportGathersAContactsNumbers();
};

namespace {

// Stored out of order, with a lower-case name in the middle. The Book view shows alice, Bob,
// Carla, so it sorts without regard to case. A file that was never rewritten still matches these
// bytes, with Carla first.
const QByteArray SavedBook("\"Carla\",\"333\"\r\n\"alice\",\"111\"\r\n\"Bob\",\"222\"\r\n");

const QByteArray Cards("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dora\r\nTEL;TYPE=CELL:0401\r\n"
                       "TEL;TYPE=WORK:0402\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla\r\nTEL:333\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Aaron\r\nTEL;HOME:0403\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mute\r\nEND:VCARD\r\n");

// Reads the display text of column 0 row by row, so comparisons see the order the view shows
// rather than the order in the file.
QStringList rows(QListView *book)
{
    QStringList names;
    for (int row = 0; row < book->model()->rowCount(); ++row)
        names << book->model()->index(row, 0).data().toString();
    return names;
}

} // namespace

// Return in ToDial dials, and Enter in ToName stores the name with the number still in ToDial.
// Three commands are expected: the two sent at start-up plus the dial.
void tst_Form1Contacts::returnCallsAndSaves()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *toDial = window.control<QLineEdit>("ToDial");
    auto *toName = window.control<QLineEdit>("ToName");

    toDial->setFocus();
    QTest::keyClicks(toDial, QStringLiteral("0405550199"));
    QTest::keyClick(toDial, Qt::Key_Return);
    QTRY_COMPARE(window.modem.commands().size(), 3);
    QCOMPARE(window.modem.commands().last(), QByteArray("ATDT0405550199H"));

    toName->setFocus();
    QTest::keyClicks(toName, QStringLiteral("Nina"));
    QTest::keyClick(toName, Qt::Key_Enter); // the keypad's Enter too
    // Nina sorts last, and the rewritten file ends with her line, so the file is kept in the same
    // order as the view.
    QCOMPARE(rows(window.control<QListView>("Book")),
             (QStringList {u"alice"_qs, u"Bob"_qs, u"Carla"_qs, u"Nina"_qs}));
    QVERIFY(window.book().endsWith("\"Nina\",\"0405550199\"\r\n"));
    // Still three: Enter in the name field stored the entry without sending another dial.
    QCOMPARE(window.modem.commands().size(), 3); // saving dialled nothing
}

void tst_Form1Contacts::contextMenuOffersImportAndExport()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *book = window.control<QListView>("Book");

    // The zero timer is queued before the event is sent. It fires while the menu is open, records
    // the menu's action texts and closes the menu, so the comparison below sees what was offered.
    QStringList offered;
    QTimer::singleShot(0, book, [&offered] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *action : menu->actions())
                offered << action->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            book->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(book->viewport(), &event);
    QCOMPARE(offered, (QStringList {u"Import contacts..."_qs, u"Export..."_qs}));
}

void tst_Form1Contacts::importAsksThenAddsWithOneRewrite()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    QVERIFY(writeFile(QStringLiteral("cards.vcf"), Cards));
    // Counts rewrites of the book: three entries added must give a single emission, not one per
    // entry.
    QSignalSpy written(&window.form->phoneBook(), &PhoneBook::written);
    QVERIFY(written.isValid());

    // The file choice is answered with an absolute path and the question with yes, in the order
    // the import asks them.
    Messages::answerNextFileChoice(QDir::current().filePath(QStringLiteral("cards.vcf")));
    Messages::answerNextQuestion(true);
    window.form->findChild<QAction *>(QStringLiteral("ImportContacts"))->trigger();

    // Only the file chooser and the question appear: a confirmed import adds no further message.
    QCOMPARE(window.messages.size(), 2);
    QCOMPARE(window.messages[0].kind, Messages::Kind::ChooseFile);
    const Messages::Message &question = window.messages[1];
    QCOMPARE(question.kind, Messages::Kind::Question);
    QVERIFY2(question.text.contains(u"cards.vcf: 3 entries to add; 2 left out: no phone number "
                                    "(1), already in the phone book (1)."_qs),
             qPrintable(question.text));
    QCOMPARE(question.details,
             u"card 2 (line 7) \"Carla\": already in the phone book\n"
             "card 4 (line 17) \"Mute\": no phone number"_qs);

    QCOMPARE(written.size(), 1);
    // Dora's two numbers become two entries, named by their TEL type: CELL gives "(mobile)" and
    // WORK gives "(work)". Aaron sorts ahead of alice.
    QCOMPARE(rows(window.control<QListView>("Book")),
             (QStringList {u"Aaron"_qs, u"alice"_qs, u"Bob"_qs, u"Carla"_qs, u"Dora (mobile)"_qs,
                           u"Dora (work)"_qs}));
    QCOMPARE(window.book(),
             QByteArray("\"Aaron\",\"0403\"\r\n\"alice\",\"111\"\r\n\"Bob\",\"222\"\r\n"
                        "\"Carla\",\"333\"\r\n\"Dora (mobile)\",\"0401\"\r\n"
                        "\"Dora (work)\",\"0402\"\r\n"));
    // Imported entries are entries like any other: a caller is named by them.
    window.modem.ring("0402");
    // A ring from 0402 is listed under the imported "Dora (work)".
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    QTRY_COMPARE(inCalls->rowCount(), 1);
    QVERIFY(inCalls->index(0, 0).data().toString().endsWith(u") Dora (work)"_qs));
}

void tst_Form1Contacts::importCancelledChangesNothing()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    QVERIFY(writeFile(QStringLiteral("cards.vcf"), Cards));
    QSignalSpy written(&window.form->phoneBook(), &PhoneBook::written);
    QVERIFY(written.isValid());
    QAction *import = window.form->findChild<QAction *>(QStringLiteral("ImportContacts"));

    import->trigger(); // the file dialog cancelled
    QCOMPARE(window.messages.size(), 1);
    Messages::answerNextFileChoice(QStringLiteral("cards.vcf"));
    Messages::answerNextQuestion(false);
    import->trigger();
    // Three messages: the earlier one, then the chooser and the question that was answered no.
    QCOMPARE(window.messages.size(), 3);
    QCOMPARE(window.messages.last().kind, Messages::Kind::Question);

    QCOMPARE(written.size(), 0);
    QCOMPARE(window.control<QListView>("Book")->model()->rowCount(), 3);
    // The file still has SavedBook's unsorted bytes, so nothing rewrote it.
    QCOMPARE(window.book(), SavedBook);
}

void tst_Form1Contacts::unreadableImportIsReported()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    QVERIFY(writeFile(QStringLiteral("known.vcf"),
                      "BEGIN:VCARD\r\nFN:alice\r\nTEL:111\r\nEND:VCARD\r\n"));
    QAction *import = window.form->findChild<QAction *>(QStringLiteral("ImportContacts"));

    Messages::answerNextFileChoice(QStringLiteral("missing.vcf"));
    import->trigger();
    // A file that does not exist ends in a Warning that names it, not in a question.
    QCOMPARE(window.messages.last().kind, Messages::Kind::Warning);
    QVERIFY(window.messages.last().text.contains(u"missing.vcf"_qs));

    // Everything in it is in the book already: nothing to ask.
    Messages::answerNextFileChoice(QStringLiteral("known.vcf"));
    import->trigger();
    QCOMPARE(window.messages.last().kind, Messages::Kind::Warning);
    QVERIFY2(window.messages.last().text.contains(u"already in the phone book"_qs),
             qPrintable(window.messages.last().text));
    QCOMPARE(window.book(), SavedBook);
}

void tst_Form1Contacts::exportWritesTheSelectionOrAll()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *book = window.control<QListView>("Book");
    QAction *exportAction = window.form->findChild<QAction *>(QStringLiteral("ExportContacts"));

    // With some entries selected the user chooses: all of them, or the selection.
    WindowFixture::clickRow(book, 2);
    // Carla is clicked first and alice is added with Control, giving two selected rows.
    WindowFixture::clickRow(book, 0, Qt::ControlModifier);
    // Choice 1 is the second line of the details shown below, "The 2 selected".
    Messages::answerNextChoice(1);
    Messages::answerNextFileChoice(QStringLiteral("two.csv"));
    window.messages.clear();
    exportAction->trigger();
    QCOMPARE(window.messages.size(), 3);
    QCOMPARE(window.messages[0].kind, Messages::Kind::Choice);
    QCOMPARE(window.messages[0].details, u"All 3 entries\nThe 2 selected"_qs);
    QCOMPARE(window.messages[1].title, u"Export 2 Selected Entries"_qs);
    // Rows follow the list's order, alice before Carla, not the order of the clicks. Because the
    // name ends in .csv, the rows come out under a Name,Phone header.
    QCOMPARE(fileBytes(QStringLiteral("two.csv")),
             QByteArray("Name,Phone\r\nalice,111\r\nCarla,333\r\n"));
    // Afterwards it says what was written, and where.
    QCOMPARE(window.messages[2].kind, Messages::Kind::Information);
    // The path is the absolute one, shown with the platform's separators.
    QCOMPARE(window.messages[2].text,
             u"Exported 2 entries to %1."_qs.arg(
                     QDir::toNativeSeparators(QDir::current().filePath(u"two.csv"_qs))));

    // One entry selected, as after a plain click, and all chosen.
    WindowFixture::clickRow(book, 1);
    Messages::answerNextChoice(0);
    Messages::answerNextFileChoice(QStringLiteral("chosen.csv"));
    window.messages.clear();
    exportAction->trigger();
    QCOMPARE(window.messages[0].details, u"All 3 entries\nThe 1 selected"_qs);
    QCOMPARE(window.messages[1].title, u"Export All 3 Entries"_qs);
    QCOMPARE(fileBytes(QStringLiteral("chosen.csv")),
             QByteArray("Name,Phone\r\nalice,111\r\nBob,222\r\nCarla,333\r\n"));
    QVERIFY(window.messages.last().text.startsWith(u"Exported 3 entries to "_qs));

    // Cancelling the choice writes nothing.
    window.messages.clear();
    // No choice is queued, so the choice is cancelled: no file chooser follows and nothing is
    // written.
    exportAction->trigger();
    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages[0].kind, Messages::Kind::Choice);

    // Nothing selected: all, without asking.
    book->clearSelection();
    Messages::answerNextFileChoice(QStringLiteral("all.vcf"));
    window.messages.clear();
    exportAction->trigger();
    QCOMPARE(window.messages.first().title, u"Export All 3 Entries"_qs);
    const QByteArray all = fileBytes(QStringLiteral("all.vcf"));
    // The .vcf name gives version 4.0 vCards, one per entry, in the list's order.
    QCOMPARE(all.count("BEGIN:VCARD\r\nVERSION:4.0\r\n"), 3);
    QVERIFY(all.indexOf("FN:alice") < all.indexOf("FN:Bob"));

    // Where the file cannot go the user is told; the book is untouched.
    Messages::answerNextFileChoice(QStringLiteral("no/such/folder.vcf"));
    exportAction->trigger();
    QCOMPARE(window.messages.last().kind, Messages::Kind::Warning);
    QVERIFY(window.messages.last().text.contains(u"folder.vcf"_qs));
    QCOMPARE(window.book(), SavedBook);
}

// A contact imported with two numbers leaves as one contact with both, and the confirmation
// counts both.
void tst_Form1Contacts::exportGathersAContactsNumbers()
{
    WindowFixture window;
    // The two Dora entries carry the suffixes that import gives, and Eli stands alone. Nothing is
    // selected, so only the file choice needs an answer.
    QVERIFY(window.start(QByteArray("\"Dora (mobile)\",\"0401\"\r\n\"Dora (work)\",\"0402\"\r\n"
                                    "\"Eli\",\"0403\"\r\n")));
    Messages::answerNextFileChoice(QStringLiteral("dora.vcf"));
    window.form->findChild<QAction *>(QStringLiteral("ExportContacts"))->trigger();
    const QByteArray written = fileBytes(QStringLiteral("dora.vcf"));
    QCOMPARE(written.count("BEGIN:VCARD"), 2);
    // The suffixes become TEL types, cell and work, under the plain name Dora: three entries leave
    // as two cards.
    QVERIFY2(written.contains("FN:Dora\r\nTEL;VALUE=uri;TYPE=cell:tel:0401\r\n"
                              "TEL;VALUE=uri;TYPE=work:tel:0402\r\nEND:VCARD"),
             written.constData());
    QVERIFY(!written.contains("(mobile)"));
    QCOMPARE(window.messages.last().kind, Messages::Kind::Information);
    QVERIFY2(window.messages.last().text.startsWith(u"Exported 3 entries as 2 contacts to "_qs),
             qPrintable(window.messages.last().text));
}

QTEST_MAIN(tst_Form1Contacts)
#include "tst_form1contacts.moc"
