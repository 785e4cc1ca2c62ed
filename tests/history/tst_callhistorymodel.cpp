/*
 * Tests a call-history model that reads calls.csv into rows listed newest first, names each number
 * through a live PhoneBook, and filters by text and by outcome. Each test starts from init, which
 * writes a fresh phone book and a seeded calls file into a new temporary folder and loads both. It
 * also attaches a QAbstractItemModelTester, which fails the test on any break of the model's
 * contract. Tests then drive the model through its filter setters, addCall and edits to the book,
 * and read the results through the column helper. Several end by checking that the calls file's
 * bytes are still those of Seed.
 */
#include <history/callhistorymodel.h>
#include <numbers/numberrules.h>
#include <phonebook/phonebook.h>

#include "../testfiles.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The history as the window lists it: newest first, named by the phone book as it is now,
// counted per number, with what became of each call, filtered and exported, with calls.csv
// left as it was.
Q_DECLARE_METATYPE(std::optional<CallOutcome>)

class tst_CallHistoryModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void listsNewestFirstNamedByTheBookNow();
    void filter_data();
    void filter();
    void outcomeFilter_data();
    void outcomeFilter();
    void entrySavedWhileOpenNamesTheCaller();
    void callListedWhileOpenComesFirst_data();
    void callListedWhileOpenComesFirst();
    void exportsWhatIsShown();
    void callersWithoutNumberAndAccents_data();
    void callersWithoutNumberAndAccents();
    void importLooksNamesUpOnce();
    void numbersShownForTheCountryFoundAsReceived_data();
    void numbersShownForTheCountryFoundAsReceived();

private:
    QStringList column(int column) const;

    // Held by pointer so that init can replace the folder, book, model and tester with fresh ones
    // before every test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PhoneBook> m_book;
    std::unique_ptr<CallHistoryModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Path of the seeded calls.csv. Tests compare its bytes to Seed to show that listing,
    // filtering and adding calls leave the file as it was.
    QString m_calls;
};

namespace {
// Oldest first, as appended. Bob's first call came before he was in the book, and before
// outcomes were kept; Carol was "Caz" in the book at the time of her call and has since been
// saved as "Carol".
const QByteArray Seed = "date,time,number,name,outcome,message,network_name\r\n"
                        "2024-05-01,17:04:48,\"0401234567\",\"\"\r\n"
                        "2024-05-01,18:00:00,\"P\",\"\",rejected,\"\",\"\"\r\n"
                        "2024-05-02,09:30:00,\"0555\",\"Caz\",missed,\"\",\"\"\r\n"
                        "2024-05-02,10:15:00,\"0401234567\",\"Bob\",answered,\"\",\"\"\r\n"
                        "broken line\r\n"
                        "2024-05-03,08:00:01,\"0666\",\"Dan, \"\"the man\"\"\",missed,\"\",\"\"\r\n";
// Names only Bob and Carol, so the 0666 call keeps the name stored in the file and the private row
// has none.
const QByteArray Book = "\"Bob\",\"0401234567\"\r\n\"Carol\",\"0555\"\r\n";

} // namespace

void tst_CallHistoryModel::init()
{
    // The tester holds the old model's pointer, so it goes first. The model refers to the old
    // book, so it is dropped before the book is replaced.
    m_tester.reset();
    m_model.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeFile(m_dir->filePath(u"PBook.KDX"_qs), Book));
    m_book = std::make_unique<PhoneBook>(m_dir->filePath(u"PBook.KDX"_qs));
    m_book->LoadBook();
    m_calls = m_dir->filePath(u"calls.csv"_qs);
    QVERIFY(writeFile(m_calls, Seed));
    m_model = std::make_unique<CallHistoryModel>(*m_book);
    m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // load gives an error text, or nullopt on success. The broken line does not make it fail; it
    // is only tallied in damagedLines.
    QCOMPARE(m_model->load(CallsFile(m_calls)), std::nullopt);
}

// Collects the display text of one column for every row the filters let through, top to bottom, so
// that a test can compare the whole visible list at once.
QStringList tst_CallHistoryModel::column(int column) const
{
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row)
        texts << m_model->index(row, column).data().toString();
    return texts;
}

void tst_CallHistoryModel::listsNewestFirstNamedByTheBookNow()
{
    // Seed has six data lines and one cannot be parsed, which leaves five calls and one damaged
    // line.
    QCOMPARE(m_model->callCount(), 5);
    QCOMPARE(m_model->damagedLines(), 1);
    QCOMPARE(column(CallHistoryModel::DateColumn),
             (QStringList {u"2024-05-03"_qs, u"2024-05-02"_qs, u"2024-05-02"_qs, u"2024-05-01"_qs,
                           u"2024-05-01"_qs}));
    QCOMPARE(column(CallHistoryModel::TimeColumn),
             (QStringList {u"08:00:01"_qs, u"10:15:00"_qs, u"09:30:00"_qs, u"18:00:00"_qs,
                           u"17:04:48"_qs}));
    // Bob's first call stored an empty name and Carol's stored Caz; both now take the book's name.
    // Dan is not in the book and keeps the file's name, with its doubled quotes undone.
    QCOMPARE(column(CallHistoryModel::NameColumn),
             (QStringList {u"Dan, \"the man\""_qs, u"Bob"_qs, u"Carol"_qs, QString(), u"Bob"_qs}));
    // The stored number P is shown as words, not as digits.
    QCOMPARE(column(CallHistoryModel::NumberColumn),
             (QStringList {u"0666"_qs, u"0401234567"_qs, u"0555"_qs, u"Private caller"_qs,
                           u"0401234567"_qs}));
    // Private callers are no one number: no count.
    QCOMPARE(column(CallHistoryModel::CallsColumn),
             (QStringList {u"1"_qs, u"2"_qs, u"1"_qs, QString(), u"2"_qs}));
    // The oldest line has only four fields, so it has no outcome and its cell is empty.
    QCOMPARE(column(CallHistoryModel::OutcomeColumn),
             (QStringList {u"Missed"_qs, u"Answered"_qs, u"Missed"_qs, u"Rejected"_qs, QString()}));
    QCOMPARE(m_model->headerData(CallHistoryModel::OutcomeColumn, Qt::Horizontal).toString(),
             u"Outcome"_qs);
    // The names shown come from the book; the file keeps what was matched at the time.
    QCOMPARE(fileBytes(m_calls), Seed);
}

void tst_CallHistoryModel::filter_data()
{
    // Each row gives a filter text and the times of the rows it should leave, newest first. The
    // text is split on spaces and every word must occur in the row; for example " bob  2024-05-01
    // " keeps only 17:04:48, the one Bob call on that date.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("all") << QString()
                         << QStringList {u"08:00:01"_qs, u"10:15:00"_qs, u"09:30:00"_qs,
                                         u"18:00:00"_qs, u"17:04:48"_qs};
    QTest::newRow("name now, any case")
            << u"bOB"_qs << QStringList {u"10:15:00"_qs, u"17:04:48"_qs};
    QTest::newRow("name at the time is not shown") << u"Caz"_qs << QStringList();
    QTest::newRow("part of a number") << u"1234"_qs << QStringList {u"10:15:00"_qs, u"17:04:48"_qs};
    QTest::newRow("date") << u"2024-05-02"_qs << QStringList {u"10:15:00"_qs, u"09:30:00"_qs};
    QTest::newRow("time") << u"17:04"_qs << QStringList {u"17:04:48"_qs};
    // 03 occurs only in the date 2024-05-03; no number or time holds those two digits side by
    // side.
    QTest::newRow("digits in the date or the number") << u"03"_qs << QStringList {u"08:00:01"_qs};
    QTest::newRow("every word") << u" bob  2024-05-01 "_qs << QStringList {u"17:04:48"_qs};
    QTest::newRow("quote in a name") << u"\"the"_qs << QStringList {u"08:00:01"_qs};
    QTest::newRow("nothing") << u"nobody"_qs << QStringList();
    QTest::newRow("private caller by its words")
            << u"PRIVATE caller"_qs << QStringList {u"18:00:00"_qs};
}

void tst_CallHistoryModel::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, times);
    m_model->setFilterText(text);
    QCOMPARE(column(CallHistoryModel::TimeColumn), times);
    // The count is of the whole history, whatever is shown.
    if (times.contains(u"17:04:48"_qs))
        QCOMPARE(m_model->index(int(times.indexOf(u"17:04:48"_qs)), CallHistoryModel::CallsColumn)
                         .data()
                         .toInt(),
                 2);
    // Clearing the text must bring all five rows back, so filtering hides rows and drops none.
    m_model->setFilterText({});
    QCOMPARE(m_model->rowCount(), 5);
}

void tst_CallHistoryModel::outcomeFilter_data()
{
    // An empty optional means no outcome filter. CallOutcome::None picks calls stored without an
    // outcome.
    QTest::addColumn<std::optional<CallOutcome>>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("missed") << std::optional(CallOutcome::Missed) << QString()
                            << QStringList {u"08:00:01"_qs, u"09:30:00"_qs};
    QTest::newRow("missed and a name") << std::optional(CallOutcome::Missed) << u"carol"_qs
                                       << QStringList {u"09:30:00"_qs};
    QTest::newRow("answered, a name of other outcomes too")
            << std::optional(CallOutcome::Answered) << u"bob"_qs << QStringList {u"10:15:00"_qs};
    QTest::newRow("rejected private caller")
            << std::optional(CallOutcome::Rejected) << u"private"_qs << QStringList {u"18:00:00"_qs};
    QTest::newRow("none of that outcome") << std::optional(CallOutcome::Busy) << QString()
                                          << QStringList();
    QTest::newRow("kept before outcomes were")
            << std::optional(CallOutcome::None) << QString() << QStringList {u"17:04:48"_qs};
    QTest::newRow("every outcome") << std::optional<CallOutcome>() << u"bob"_qs
                                   << QStringList {u"10:15:00"_qs, u"17:04:48"_qs};
}

void tst_CallHistoryModel::outcomeFilter()
{
    QFETCH(std::optional<CallOutcome>, outcome);
    QFETCH(QString, text);
    QFETCH(QStringList, times);
    // In either order.
    m_model->setOutcomeFilter(outcome);
    m_model->setFilterText(text);
    QCOMPARE(column(CallHistoryModel::TimeColumn), times);
    // Clearing the text and setting it again while the outcome filter stays shows that the text
    // filter applies together with the outcome filter and does not replace it.
    m_model->setFilterText({});
    m_model->setFilterText(text);
    QCOMPARE(column(CallHistoryModel::TimeColumn), times);
    if (outcome) {
        for (const QString &shown : column(CallHistoryModel::OutcomeColumn))
            QCOMPARE(shown, CallHistoryModel::outcomeText(*outcome));
    }

    // A call written while the window is open shows when its outcome is the one filtered.
    for (const CallOutcome added : {CallOutcome::Missed, CallOutcome::Answered}) {
        const int before = m_model->rowCount();
        m_model->addCall(CallsFile::Call {QDate(2024, 5, 4), QTime(12, 0), u"0401234567"_qs,
                                          u"Bob"_qs, added});
        // The expected visibility follows the model's rule: the outcome must match unless none is
        // filtered, and the text must occur in Bob's name. For example, with Rejected and
        // "private", neither added call shows.
        const bool shown = (!outcome || *outcome == added) && u"Bob"_qs.contains(text, Qt::CaseInsensitive);
        QCOMPARE(m_model->rowCount(), before + (shown ? 1 : 0));
        if (shown)
            QCOMPARE(m_model->callAt(0).outcome, added);
    }
    // Five seeded calls plus the two added, whether they were shown or not.
    QCOMPARE(m_model->callCount(), 7);

    m_model->setOutcomeFilter(std::nullopt);
    m_model->setFilterText({});
    QCOMPARE(m_model->rowCount(), 7);
    // Adding calls leaves the file byte for byte as seeded.
    QCOMPARE(fileBytes(m_calls), Seed);
}

void tst_CallHistoryModel::entrySavedWhileOpenNamesTheCaller()
{
    m_model->setFilterText(u"dora"_qs);
    QCOMPARE(m_model->rowCount(), 0);
    // Saving Dora for 0666 renames the Dan call, and the filter already set is applied again, so
    // that row now appears.
    m_book->AddEntry(u"Dora"_qs, u"0666"_qs);
    QCOMPARE(column(CallHistoryModel::NumberColumn), QStringList {u"0666"_qs});
    m_model->setFilterText({});
    QCOMPARE(m_model->index(0, CallHistoryModel::NameColumn).data().toString(), u"Dora"_qs);
    QCOMPARE(fileBytes(m_calls), Seed);
}

void tst_CallHistoryModel::callListedWhileOpenComesFirst_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("shownBefore");
    // Five rows when nothing is filtered; bob leaves Bob's two calls.
    QTest::newRow("all shown") << QString() << 5;
    QTest::newRow("filtered") << u"bob"_qs << 2;
}

void tst_CallHistoryModel::callListedWhileOpenComesFirst()
{
    QFETCH(QString, filter);
    QFETCH(int, shownBefore);
    m_model->setFilterText(filter);
    QCOMPARE(m_model->rowCount(), shownBefore);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QVERIFY(reset.isValid());

    InboundCall call;
    call.when = QDateTime(QDate(2024, 5, 4), QTime(12, 0));
    call.number = u"0401234567"_qs;
    call.name = u"Bob"_qs;
    // The new call is later than every seeded one, so it lands at row 0.
    m_model->addCall(call);
    QCOMPARE(m_model->rowCount(), shownBefore + 1);
    // An InboundCall with no outcome compares equal to a Call built from its first four fields.
    QCOMPARE(m_model->callAt(0),
             (CallsFile::Call {QDate(2024, 5, 4), QTime(12, 0), u"0401234567"_qs, u"Bob"_qs}));
    // Every call of the number counts the new one.
    QCOMPARE(m_model->index(0, CallHistoryModel::CallsColumn).data().toInt(), 3);
    // The old 17:04:48 Bob call is the last row in both cases and now also counts three: two
    // seeded calls plus the new one.
    QCOMPARE(m_model->index(m_model->rowCount() - 1, CallHistoryModel::CallsColumn).data().toInt(),
             3);

    // A call the filter leaves out is kept but not shown.
    call.number = u"0777"_qs;
    call.name.clear();
    m_model->addCall(call);
    QCOMPARE(m_model->callCount(), 7);
    // 0777 has no name and does not match bob, so under that filter it is kept among seven calls
    // while three rows stay shown.
    QCOMPARE(m_model->rowCount(), filter.isEmpty() ? 7 : 3);
    // Inserted, not reset: the view keeps its place.
    QCOMPARE(reset.size(), 0);
}

void tst_CallHistoryModel::exportsWhatIsShown()
{
    // Only the last filter text counts: after bob, the export holds Bob's two calls.
    m_model->setFilterText(u"2024-05-0"_qs);
    m_model->setFilterText(u"bob"_qs);
    const QString exported = m_dir->filePath(u"bob.csv"_qs);
    QCOMPARE(m_model->exportCsv(exported), std::nullopt);
    // The export writes the book's name Bob even for the call stored with an empty name. It writes
    // an empty outcome field for the call kept without one.
    QCOMPARE(fileBytes(exported),
             QByteArray("date,time,number,name,outcome,message,network_name\r\n"
                        "2024-05-02,10:15:00,\"0401234567\",\"Bob\",answered,\"\",\"\"\r\n"
                        "2024-05-01,17:04:48,\"0401234567\",\"Bob\",,\"\",\"\"\r\n"));

    // Writing into a folder that does not exist gives a non-empty error text instead of nullopt.
    const std::optional<QString> error = m_model->exportCsv(m_dir->filePath(u"missing/bob.csv"_qs));
    QVERIFY(error && !error->isEmpty());
}

void tst_CallHistoryModel::callersWithoutNumberAndAccents_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("numbers");
    // Matching ignores case and accents both ways: zoe finds Zoë, and bób finds Bob.
    QTest::newRow("plain letters find an accented name") << u"zoe"_qs << QStringList {u"0777"_qs};
    QTest::newRow("accent and case aside") << u"ZOË"_qs << QStringList {u"0777"_qs};
    QTest::newRow("accented word finds a plain name")
            << u"bób"_qs << QStringList {u"0401234567"_qs, u"0401234567"_qs};
    QTest::newRow("unavailable") << u"unavail"_qs << QStringList {u"Number unavailable"_qs};
    QTest::newRow("both words for no number")
            << u"number"_qs << QStringList {u"Number unavailable"_qs};
    QTest::newRow("private") << u"private"_qs << QStringList {u"Private caller"_qs};
}

// Calls listed while the window is open are found the same way as those read from the file.
void tst_CallHistoryModel::callersWithoutNumberAndAccents()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, numbers);
    InboundCall call;
    call.when = QDateTime(QDate(2024, 5, 4), QTime(12, 0));
    // The number O is shown as Number unavailable and, like P, gets no count.
    call.number = u"O"_qs;
    m_model->addCall(call);
    call.number = u"0777"_qs;
    call.name = u"Zoë"_qs;
    m_model->addCall(call);
    // Both added calls have the same time. The one added later, 0777, is at row 0, and the O call
    // is at row 1.
    QCOMPARE(m_model->index(1, CallHistoryModel::NumberColumn).data().toString(),
             u"Number unavailable"_qs);
    QCOMPARE(m_model->index(1, CallHistoryModel::CallsColumn).data().toString(), QString());

    m_model->setFilterText(filter);
    QCOMPARE(column(CallHistoryModel::NumberColumn), numbers);
    // A call listed while filtered is matched by the same rule.
    call.when = call.when.addSecs(60);
    m_model->addCall(call);
    // The third call, a minute later, appears only where the filter already matched 0777. For
    // example, zoe shows one row and then one more.
    QCOMPARE(m_model->rowCount(), numbers.size() + (numbers.contains(u"0777"_qs) ? 1 : 0));
}

// An import adds its entries in many runs of rows; the history's names are looked up again
// once for all of them, and come out right.
void tst_CallHistoryModel::importLooksNamesUpOnce()
{
    // Entries between every two of the book's: one run of rows each.
    QList<BookFile::Entry> entries;
    // Even indices go in first, so the odd ones added next fall between them. The padding gives,
    // for i = 7, Person 007 and 09990007.
    for (int i = 0; i < 300; i += 2)
        entries.append({QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0')),
                        QStringLiteral("0999%1").arg(i, 4, 10, QLatin1Char('0'))});
    m_book->AddEntries(entries);
    entries.clear();
    for (int i = 1; i < 300; i += 2)
        entries.append({QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0')),
                        QStringLiteral("0999%1").arg(i, 4, 10, QLatin1Char('0'))});
    // Dan's 0666 entry is in the second batch, so the single lookup must reach the Dan call at row
    // 0.
    entries.append({u"Dan"_qs, u"0666"_qs});

    QSignalSpy runs(m_book.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(runs.isValid() && changed.isValid());
    const int before = m_model->nameResolutions();
    m_book->AddEntries(entries);

    // Many runs of inserted rows, yet the model looks names up once and signals a single data
    // change.
    QVERIFY2(runs.size() > 10, qPrintable(QString::number(runs.size())));
    QCOMPARE(m_model->nameResolutions(), before + 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_model->index(0, CallHistoryModel::NameColumn).data().toString(), u"Dan"_qs);

    // A change that brings no new slot looks nothing up.
    m_book->RemoveRows({0});
    // Removing a book entry adds no lookup; adding Eve for 0555 adds one.
    QCOMPARE(m_model->nameResolutions(), before + 1);
    m_book->AddEntry(u"Eve"_qs, u"0555"_qs);
    QCOMPARE(m_model->nameResolutions(), before + 2);
}

void tst_CallHistoryModel::numbersShownForTheCountryFoundAsReceived_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("as received") << u"0401234567"_qs << QStringList {u"10:15:00"_qs, u"17:04:48"_qs};
    QTest::newRow("as shown") << u"040 123 4567"_qs << QStringList {u"10:15:00"_qs, u"17:04:48"_qs};
    QTest::newRow("private") << u"private"_qs << QStringList {u"18:00:00"_qs};
}

// The number column shows numbers as the country writes them; the filter finds them as the
// modem sent them, and what is recalled or exported is the number stored.
void tst_CallHistoryModel::numbersShownForTheCountryFoundAsReceived()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, times);
    // With IT rules, 0401234567 is shown as 040 123 4567, while 0666 and 0555 stay as they are.
    const NumberRules rules(u"IT"_qs);
    m_model->setNumberShown([rules](const QString &number) { return rules.shown(number); });
    QCOMPARE(column(CallHistoryModel::NumberColumn),
             (QStringList {u"0666"_qs, u"040 123 4567"_qs, u"0555"_qs, u"Private caller"_qs,
                           u"040 123 4567"_qs}));
    m_model->setFilterText(filter);
    QCOMPARE(column(CallHistoryModel::TimeColumn), times);
    // callAt gives the stored number, P for the private call, not the text shown.
    QCOMPARE(m_model->callAt(0).number, times.first() == u"18:00:00"_qs ? u"P"_qs : u"0401234567"_qs);
    const QString exported = m_dir->filePath(u"shown.csv"_qs);
    QCOMPARE(m_model->exportCsv(exported), std::nullopt);
    // The export holds the stored numbers, never the spaced form shown.
    QVERIFY(!fileBytes(exported).contains("040 123"));
}

QTEST_GUILESS_MAIN(tst_CallHistoryModel)
#include "tst_callhistorymodel.moc"
