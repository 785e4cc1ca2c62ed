/*
 * Tests the phone book as it is used in the window. Each test has a WindowFixture start the window
 * on a simulated modem, with given phone book file contents. The tests check the sorted list, the
 * file rewritten after Save and Delete, click and double-click on an entry, and the warning shown
 * when the file cannot be rewritten.
 */
#include "windowfixture.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>

// The phone book as the user works it in the window.
class tst_Form1Book : public QObject
{
    Q_OBJECT
private slots:
    void saveListsInOrderAndWritesTheFile();
    void clickCopiesTheEntry();
    void deleteRemovesTheSelection();
    void doubleClickDials();
    void failedRewriteIsReported();
};

// Two entries, with "Carla" written before "alice", so the listed order is the window's own
// sorting.
static const QByteArray SavedBook("\"Carla\",\"333\"\r\n\"alice\",\"111\"\r\n");

void tst_Form1Book::saveListsInOrderAndWritesTheFile()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *book = window.control<QListView>("Book");
    QCOMPARE(book->model()->rowCount(), 2);

    QTest::keyClicks(window.control<QLineEdit>("ToName"), QStringLiteral("Bob \"B\", jr"));
    QTest::keyClicks(window.control<QLineEdit>("ToDial"), QStringLiteral("222"));
    QTest::mouseClick(window.control<QPushButton>("Save"), Qt::LeftButton);

    const auto row = [&](int r) { return book->model()->index(r, 0).data().toString(); };
    // The list is sorted without regard to case: alice, Bob, Carla. In plain character order,
    // "alice" would come last.
    QCOMPARE(row(0), QStringLiteral("alice"));
    QCOMPARE(row(1), QStringLiteral("Bob \"B\", jr"));
    QCOMPARE(row(2), QStringLiteral("Carla"));
    // Quotes inside a field are doubled, the comma stays inside the quotes, and each line ends in
    // CRLF.
    QCOMPARE(window.book(),
             QByteArray("\"alice\",\"111\"\r\n"
                        "\"Bob \"\"B\"\", jr\",\"222\"\r\n"
                        "\"Carla\",\"333\"\r\n"));
    // The fields keep their text, ready for the next entry.
    QCOMPARE(window.form->toDial(), QStringLiteral("222"));
    QVERIFY(window.messages.isEmpty());
}

void tst_Form1Book::clickCopiesTheEntry()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *book = window.control<QListView>("Book");

    WindowFixture::clickRow(book, 1);
    QCOMPARE(window.form->toName(), QStringLiteral("Carla"));
    QCOMPARE(window.form->toDial(), QStringLiteral("333"));
    WindowFixture::clickRow(book, 0);
    QCOMPARE(window.form->toName(), QStringLiteral("alice"));
    QCOMPARE(window.form->toDial(), QStringLiteral("111"));
    // A click only copies the entry into the fields; the two commands are the ones from start-up.
    QCOMPARE(window.modem.commands().size(), 2); // the start-up's: a click never dials
}

void tst_Form1Book::deleteRemovesTheSelection()
{
    WindowFixture window;
    // The third entry gives rows alice, Bob and Carla, so rows 0 and 2 are alice and Carla, and
    // only Bob is left.
    QVERIFY(window.start(SavedBook + "\"Bob\",\"222\"\r\n"));
    auto *book = window.control<QListView>("Book");

    WindowFixture::clickRow(book, 0);
    WindowFixture::clickRow(book, 2, Qt::ControlModifier);
    QTest::mouseClick(window.control<QPushButton>("DelName"), Qt::LeftButton);

    QCOMPARE(book->model()->rowCount(), 1);
    QCOMPARE(book->model()->index(0, 0).data().toString(), QStringLiteral("Bob"));
    QCOMPARE(window.book(), QByteArray("\"Bob\",\"222\"\r\n"));
    // Removed entries still name their callers until the next start.
    window.modem.ring("333");
    const QAbstractItemModel *inCalls = window.control<QAbstractItemView>("InCalls")->model();
    QTRY_COMPARE(inCalls->rowCount(), 1);
    QVERIFY(inCalls->index(0, 0).data().toString().endsWith(QStringLiteral(") Carla")));
}

void tst_Form1Book::doubleClickDials()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    auto *book = window.control<QListView>("Book");

    WindowFixture::doubleClickRow(book, 1);
    QTRY_COMPARE(window.modem.commands().size(), 3);
    // The third command dials the entry's number; its first two come from start-up.
    QCOMPARE(window.modem.commands().last(), QByteArray("ATDT333H"));
    QCOMPARE(window.form->toName(), QStringLiteral("Carla"));

    // Below the last entry there is nothing to dial.
    book->setCurrentIndex({});
    // With no current entry, a double-click near the viewport's bottom-left lands below both rows.
    QTest::mouseDClick(book->viewport(), Qt::LeftButton, {},
                       book->viewport()->rect().bottomLeft() + QPoint(5, -5));
    // The short wait gives any dial command time to reach the simulator before the count is
    // checked.
    QTest::qWait(50);
    QCOMPARE(window.modem.commands().size(), 3);
}

void tst_Form1Book::failedRewriteIsReported()
{
    WindowFixture window;
    QVERIFY(window.start(SavedBook));
    // Something else took the file's place after start-up: it cannot be rewritten.
    QVERIFY(QFile::remove(QStringLiteral("PBook.KDX")));
    // A directory with the file's name stands in the file's place, so rewriting it fails.
    QVERIFY(QDir().mkdir(QStringLiteral("PBook.KDX")));

    window.form->setToName(QStringLiteral("Dora"));
    window.form->setToDial(QStringLiteral("444"));
    QTest::mouseClick(window.control<QPushButton>("Save"), Qt::LeftButton);

    QCOMPARE(window.messages.size(), 1);
    QCOMPARE(window.messages.first().kind, Messages::Kind::Warning);
    QVERIFY(window.messages.first().text.contains(QStringLiteral("PBook.KDX")));
    // The entry stays listed for this run, and the modem is still served.
    QCOMPARE(window.control<QListView>("Book")->model()->rowCount(), 3);
    // The serial link still answers a command with OK after the failed rewrite.
    QVERIFY(window.form->modemLink().SendCommand("ATH", "OK"));
}

QTEST_MAIN(tst_Form1Book)
#include "tst_form1book.moc"
