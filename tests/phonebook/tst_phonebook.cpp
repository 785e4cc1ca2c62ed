/*
 * Tests PhoneBook, an item model over a phone book file. Entries sit in slot tables (BookNames,
 * BookNumbers) in the order they were loaded or added, while rows list them sorted by name, with
 * slotAt mapping a row to its slot. Every test function starts in a fresh temporary folder from
 * init and builds its book through book(), which attaches a QAbstractItemModelTester; cleanup
 * tears these down in reverse and restores the locale and folder permissions. The tests cover
 * loading, adding one or many entries with the file rewritten in list order, removal, caller
 * lookup against plainCallerScan and by key, collation, and failed rewrites.
 */
#include <phonebook/phonebook.h>

#include "plaincallerscan.h"
#include <common/wholefile.h>
#include <phonebook/bookfile.h>

#include "../testfiles.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

class tst_PhoneBook : public QObject
{
    Q_OBJECT
public:
    // Ways failedRewrite makes the rewrite fail; each data row picks one.
    enum class Obstacle { FileSizeLimit, DirectoryInPlace, ParentIsFile, ReadOnlyDirectory };

private slots:
    void init();
    void cleanup();

    void load_data();
    void load();
    void addedInListOrder_data();
    void addedInListOrder();
    void removeSelection();
    void addManyWithOneRewrite_data();
    void addManyWithOneRewrite();
    void callerLookup_data();
    void callerLookup();
    void callerLookupMatchesThePlainScan_data();
    void callerLookupMatchesThePlainScan();
    void callerLookupInRepeatedNumbers();
    void callerLookupByKey();
    void collation_data();
    void collation();
    void failedRewrite_data();
    void failedRewrite();

private:
    // A book on m_path, checked by the model tester through every change.
    PhoneBook &book();
    QStringList listed() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the book file in the temporary folder; failedRewrite points it elsewhere for the
    // parent-is-file case.
    QString m_path;
    std::unique_ptr<PhoneBook> m_book;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // The default locale at init, so cleanup can undo what collation sets.
    QLocale m_locale;
};

Q_DECLARE_METATYPE(tst_PhoneBook::Obstacle)

void tst_PhoneBook::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The file does not exist until a test writes it or a book rewrites it.
    m_path = m_dir->filePath(u"PBook.KDX"_qs);
    m_locale = QLocale();
}

void tst_PhoneBook::cleanup()
{
    // The tester is reset before the book it watches, and both before the folder is removed.
    m_tester.reset();
    m_book.reset();
    QLocale::setDefault(m_locale);
    // Owner write permission is restored so the temporary folder can be deleted after the
    // read-only case.
    QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFile::WriteOwner);
    m_dir.reset();
}

PhoneBook &tst_PhoneBook::book()
{
    // The old tester is dropped before its model is replaced, so it never watches a destroyed
    // book. The returned reference is valid only until the next call.
    m_tester.reset();
    m_book = std::make_unique<PhoneBook>(m_path);
    m_tester = std::make_unique<QAbstractItemModelTester>(
            m_book.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    return *m_book;
}

// Returns names in row order, or a single marker string when the listed entries disagree with
// rowCount, or when any row's text, number, slotAt or listed entry disagrees with the slot tables.
// A QCOMPARE against expected names then shows which check failed.
QStringList tst_PhoneBook::listed() const
{
    QStringList names;
    const QList<BookFile::Entry> entries = m_book->listedEntries();
    if (entries.size() != m_book->rowCount())
        return {u"<%1 listed entries for %2 rows>"_qs.arg(entries.size()).arg(m_book->rowCount())};
    for (int row = 0; row < m_book->rowCount(); ++row) {
        const QModelIndex index = m_book->index(row);
        const int slot = index.data(PhoneBook::SlotRole).toInt();
        // The list shows what the slot tables hold.
        if (index.data().toString() != m_book->BookNames(slot)
            || index.data(PhoneBook::NumberRole).toString() != m_book->BookNumbers(slot)
            || m_book->slotAt(row) != slot
            || entries.at(row) != BookFile::Entry {m_book->BookNames(slot), m_book->BookNumbers(slot)})
            return {u"<row %1 disagrees with slot %2>"_qs.arg(row).arg(slot)};
        names.append(index.data().toString());
    }
    return names;
}

void tst_PhoneBook::load_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<QStringList>("names"); // in list order
    QTest::addColumn<QStringList>("numbers");
    // For each row, the slot its entry holds, which is its position among the file's entries that
    // have a name.
    QTest::addColumn<QList<int>>("rowSlots");

    QTest::newRow("missing file") << QByteArray() << QStringList() << QStringList() << QList<int>();
    QTest::newRow("empty file") << QByteArray("") << QStringList() << QStringList() << QList<int>();
    // The empty-named line is skipped, so bob, alice and Alice get slots 0, 1 and 2. Sorted rows
    // alice, Alice, bob map to slots 1, 2 and 0, and the two equal alice names keep file order.
    QTest::newRow("listed sorted, slots in file order")
            << QByteArray("\"bob\",\"2\"\r\n\"\",\"9\"\r\n\"alice\",\"1\"\r\n\"Alice\",\"3\"\r\n")
            << QStringList {u"alice"_qs, u"Alice"_qs, u"bob"_qs}
            << QStringList {u"1"_qs, u"3"_qs, u"2"_qs} << QList<int> {1, 2, 0};
    // A cut file still loads the entries before the cut.
    QTest::newRow("cut file keeps what came before")
            << QByteArray("\"bob\",\"2\"\r\n\"alice\"") << QStringList {u"bob"_qs}
            << QStringList {u"2"_qs} << QList<int> {0};
}

void tst_PhoneBook::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(QStringList, numbers);
    QFETCH(QList<int>, rowSlots);

    PhoneBook &b = book();
    // AddEntry also writes the file, so the missing-file row has a file to remove. LoadBook must
    // then replace this stale entry, not add to it.
    b.AddEntry(u"stale"_qs, u"0"_qs); // loading starts from empty tables
    if (bytes.isNull())
        QVERIFY(QFile::remove(m_path));
    else
        QVERIFY(writeFile(m_path, bytes));
    b.LoadBook();
    QCOMPARE(listed(), names);
    QCOMPARE(b.BookCount(), names.size());
    for (int row = 0; row < names.size(); ++row) {
        QCOMPARE(b.slotAt(row), rowSlots[row]);
        QCOMPARE(b.BookNumbers(rowSlots[row]), numbers[row]);
    }
}

void tst_PhoneBook::addedInListOrder_data()
{
    QTest::addColumn<QStringList>("added"); // "name=number", in the order added
    QTest::addColumn<QStringList>("names"); // as listed
    QTest::addColumn<QList<int>>("rowSlots");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("sorted by name")
            << QStringList {u"b=2"_qs, u"a=1"_qs, u"c=3"_qs}
            << QStringList {u"a"_qs, u"b"_qs, u"c"_qs} << QList<int> {1, 0, 2}
            << QByteArray("\"a\",\"1\"\r\n\"b\",\"2\"\r\n\"c\",\"3\"\r\n");
    // Names equal apart from case keep the order they were added, so slots 0, 1 and 2 stay in row
    // order.
    QTest::newRow("equal names in the order added")
            << QStringList {u"bob=1"_qs, u"Bob=2"_qs, u"bob=3"_qs}
            << QStringList {u"bob"_qs, u"Bob"_qs, u"bob"_qs} << QList<int> {0, 1, 2}
            << QByteArray("\"bob\",\"1\"\r\n\"Bob\",\"2\"\r\n\"bob\",\"3\"\r\n");
}

// The file is written in list order, so the next start lists the same and writes the same.
void tst_PhoneBook::addedInListOrder()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, rowSlots);
    QFETCH(QByteArray, file);

    PhoneBook &b = book();
    for (const QString &pair : added)
        b.AddEntry(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(listed(), names);
    for (int row = 0; row < rowSlots.size(); ++row)
        QCOMPARE(b.slotAt(row), rowSlots[row]);
    // Each AddEntry rewrites the file, and the lines follow list order, not slot order.
    QCOMPARE(fileBytes(m_path), file);

    // The reloaded book has slots in list order, so writing it again gives the same bytes.
    PhoneBook &next = book();
    next.LoadBook();
    QCOMPARE(listed(), names);
    QVERIFY(next.WriteBook());
    QCOMPARE(fileBytes(m_path), file);
}

void tst_PhoneBook::removeSelection()
{
    QVERIFY(writeFile(m_path, "\"a\",\"0401\"\r\n\"b\",\"0402\"\r\n\"c\",\"0403\"\r\n\"d\",\"0404\"\r\n"
              "\"e\",\"0405\"\r\n"));
    PhoneBook &b = book();
    b.LoadBook();
    QSignalSpy removed(&b, &QAbstractItemModel::rowsRemoved);
    QVERIFY(removed.isValid());

    // The row list is unordered, holds row 3 twice and rows 99 and -1 out of range. Only rows 0, 1
    // and 3 (a, b, d) go, each once.
    b.RemoveRows({3, 0, 1, 3, 99, -1});
    QCOMPARE(listed(), (QStringList {u"c"_qs, u"e"_qs}));
    // Two signals show removal in contiguous runs, from the highest row down.
    QCOMPARE(removed.size(), 2); // rows 3, then rows 0..1
    QCOMPARE(fileBytes(m_path), QByteArray("\"c\",\"0403\"\r\n\"e\",\"0405\"\r\n"));

    // Removed entries keep their slots for caller lookups until the next start.
    QCOMPARE(b.BookCount(), 5);
    // The caller contains "0404", which is removed d's number in slot 3, still matched.
    QCOMPARE(b.slotForCaller(u"+610404"_qs), 3);
    QCOMPARE(b.BookNames(0), u"a"_qs);
    // The new entry takes slot 5, after the removed slots, and is listed third after c and e.
    b.AddEntry(u"f"_qs, u"0406"_qs);
    QCOMPARE(b.slotAt(2), 5);

    PhoneBook &next = book();
    next.LoadBook();
    // Reloading reads only c, e and f from the file, so d's number no longer matches.
    QCOMPARE(next.BookCount(), 3);
    QCOMPARE(next.slotForCaller(u"0404"_qs), std::nullopt);

    // Nothing selected still rewrites the file, unchanged in content.
    QVERIFY(writeFile(m_path, "stale"));
    // The file was overwritten with junk, and an empty selection still rewrites it from the list,
    // restoring its content.
    next.RemoveRows({});
    QCOMPARE(fileBytes(m_path), QByteArray("\"c\",\"0403\"\r\n\"e\",\"0405\"\r\n\"f\",\"0406\"\r\n"));
}

void tst_PhoneBook::addManyWithOneRewrite_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("added"); // "name=number"

    QTest::newRow("into an empty book") << QByteArray() << QStringList {u"b=2"_qs, u"a=1"_qs};
    QTest::newRow("before, between and after the listed")
            << QByteArray("\"zed\",\"0\"\r\n\"bob\",\"2\"\r\n\"dora\",\"4\"\r\n")
            << QStringList {u"carl=3"_qs, u"al=1"_qs, u"eve=5"_qs, u"ceci=33"_qs, u"zoe=9"_qs};
    // Added names equal to listed ones must go after the listed ones and after earlier added equal
    // names.
    QTest::newRow("equal names after the listed ones and the ones added before")
            << QByteArray("\"x\",\"0\"\r\n\"bob\",\"1\"\r\n\"Bob\",\"2\"\r\n")
            << QStringList {u"BOB=3"_qs, u"bob=4"_qs, u"alice=0"_qs, u"Bob=5"_qs};
    QTest::newRow("accents among the listed")
            << QByteArray("\"x\",\"0\"\r\n\"Emile\",\"1\"\r\n\"zed\",\"2\"\r\n")
            << QStringList {u"émile=3"_qs, u"Émile=4"_qs, u"eve=5"_qs};
    // An empty batch must still emit written exactly once.
    QTest::newRow("nothing") << QByteArray("\"x\",\"0\"\r\n\"bob\",\"1\"\r\n") << QStringList();
}

// AddEntries ends as AddEntry one entry after the other would, with one rewrite.
void tst_PhoneBook::addManyWithOneRewrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, added);
    QList<BookFile::Entry> entries;
    for (const QString &pair : added)
        entries.append({pair.section(u'=', 0, 0), pair.section(u'=', 1)});

    // One at a time, in a folder of its own; a removed entry leaves its slot behind.
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    const QString otherPath = otherDir.filePath(u"PBook.KDX"_qs);
    QVERIFY(WholeFile::save(otherPath, file) == std::nullopt);
    PhoneBook oneByOne(otherPath);
    oneByOne.LoadBook();
    // Removing row 0 in both books leaves a dead slot. AddEntries must number new slots after it
    // just as AddEntry does, and on an empty book the row is out of range and ignored.
    oneByOne.RemoveRows({0});
    for (const BookFile::Entry &entry : std::as_const(entries))
        oneByOne.AddEntry(entry.name, entry.number);

    QVERIFY(writeFile(m_path, file));
    PhoneBook &b = book();
    b.LoadBook();
    b.RemoveRows({0});
    // The spies are made after load and removal, so only the signals from AddEntries are counted.
    QSignalSpy written(&b, &PhoneBook::written);
    QSignalSpy inserted(&b, &QAbstractItemModel::rowsInserted);
    QVERIFY(written.isValid());
    QVERIFY(inserted.isValid());
    b.AddEntries(entries);

    QCOMPARE(written.size(), 1);
    int insertedRows = 0;
    for (const QList<QVariant> &signal : std::as_const(inserted))
        insertedRows += signal[2].toInt() - signal[1].toInt() + 1;
    QCOMPARE(insertedRows, entries.size());
    QCOMPARE(b.BookCount(), oneByOne.BookCount());
    QStringList expected;
    for (int row = 0; row < oneByOne.rowCount(); ++row) {
        QCOMPARE(b.slotAt(row), oneByOne.slotAt(row));
        expected << oneByOne.BookNames(oneByOne.slotAt(row));
    }
    QCOMPARE(listed(), expected);
    QFile other(otherPath);
    QVERIFY(other.open(QIODevice::ReadOnly));
    // Both folders must end with byte-identical files.
    QCOMPARE(fileBytes(m_path), other.readAll());
}

void tst_PhoneBook::callerLookup_data()
{
    QTest::addColumn<QStringList>("numbers"); // by slot
    QTest::addColumn<QString>("caller");
    QTest::addColumn<std::optional<int>>("slot");

    // Slots 0 and 2 hold the same number, so a match on it must give the lower one.
    const QStringList numbers {u"0401"_qs, u"123456"_qs, u"0401"_qs, u"99"_qs};
    QTest::newRow("equal") << numbers << u"99"_qs << std::optional(3);
    // The caller contains "0401", held by slots 0 and 2, and slot 0 wins.
    QTest::newRow("stored number is the caller's tail")
            << numbers << u"+610401"_qs << std::optional(0);
    QTest::newRow("caller within a stored number") << numbers << u"345"_qs << std::optional(1);
    // Both "56" and "456" lie inside the caller, and slot 0 wins.
    QTest::newRow("lowest slot wins")
            << QStringList {u"56"_qs, u"456"_qs} << u"123456"_qs << std::optional(0);
    // "040-1" neither contains nor lies within any stored number, because separators are compared
    // as they are.
    QTest::newRow("exact text, no normalising") << numbers << u"040-1"_qs << std::optional<int>();
    // An empty stored number would lie within every caller, so it is skipped and slot 1 matches.
    QTest::newRow("empty stored number matches no one")
            << QStringList {QString(), u"555"_qs} << u"555"_qs << std::optional(1);
    QTest::newRow("empty caller matches no one") << numbers << QString() << std::optional<int>();
    QTest::newRow("empty book") << QStringList() << u"0401"_qs << std::optional<int>();
}

void tst_PhoneBook::callerLookup()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, caller);
    QFETCH(std::optional<int>, slot);

    PhoneBook &b = book();
    // Each AddEntry takes the next slot, so slots follow the numbers list.
    for (const QString &number : numbers)
        b.AddEntry(u"n"_qs + number, number);
    QCOMPARE(b.slotForCaller(caller), slot);
}

namespace {

QString randomText(QRandomGenerator &random, const QString &alphabet, int maxLength)
{
    QString text;
    // The length is drawn from 0 to maxLength inclusive, so the text may be empty.
    for (int n = random.bounded(maxLength + 1); n > 0; --n)
        text += alphabet.at(random.bounded(alphabet.size()));
    return text;
}

} // namespace

void tst_PhoneBook::callerLookupMatchesThePlainScan_data()
{
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("entries");
    // About half the numbers, chosen by coin toss, get this prefix in front.
    QTest::addColumn<QString>("prefix"); // of every other number

    // Few letters and short numbers, so most callers match somewhere, often several slots.
    const QString none;
    QTest::newRow("four digits") << u"0123"_qs << 7 << 300 << none;
    QTest::newRow("two digits") << u"01"_qs << 9 << 200 << none;
    // Long runs of equal suffixes span many of the index's blocks.
    QTest::newRow("one digit") << u"0"_qs << 70 << 120 << none;
    // alphabet.at picks single code units, so the character beyond 16 bits can enter a number as
    // half of its surrogate pair.
    QTest::newRow("separators, accents, beyond 16 bits")
            << u"09+ -\u00e9\u00a0\u20ac\U0001F4DE"_qs << 8 << 200 << none;
    // Numbers longer than the index packs into one key, and keys with bits to spare.
    QTest::newRow("long numbers") << u"0123+"_qs << 40 << 200 << none;
    QTest::newRow("eighteen characters") << u"0123456789abcdefgh"_qs << 20 << 200 << none;
    // Forty zeros in front of about half the numbers give long shared prefixes.
    QTest::newRow("long common prefix") << u"01"_qs << 6 << 200 << QString(40, u'0');
}

// Random books against the plain scan: loaded, then grown by AddEntry after the first
// lookup and by AddEntries, then loaded again; the same slot for every caller at every step.
void tst_PhoneBook::callerLookupMatchesThePlainScan()
{
    QFETCH(QString, alphabet);
    QFETCH(int, maxLength);
    QFETCH(int, entries);
    QFETCH(QString, prefix);

    // Seeding from the data tag makes each row reproducible while rows differ.
    QRandomGenerator random(uint(qHash(QByteArray(QTest::currentDataTag()))));
    // Three quarters are loaded from the file and the rest added one at a time, then a further
    // quarter imported at once.
    const int loaded = entries * 3 / 4;
    QList<BookFile::Entry> file;
    auto number = [&](const QString &characters) {
        return (random.bounded(2) ? prefix : QString()) + randomText(random, characters, maxLength);
    };
    for (int i = 0; i < loaded; ++i)
        file.append({u"n%1"_qs.arg(random.bounded(1000)), number(alphabet)});
    // WholeFile::save returns no value on success, so the negation holds only when the save
    // worked.
    QVERIFY(!WholeFile::save(m_path, BookFile::format(file)));

    PhoneBook &b = book();
    int checked = 0;
    // Callers cycle by i modulo 3: random text, a slice of a stored number, or a stored number
    // with up to three random characters on each side. Each must give the slot plainCallerScan
    // gives.
    auto checkCallers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QString caller = randomText(random, alphabet, maxLength + 4);
            // Pieces of stored numbers and stored numbers within longer ones.
            const QString stored = b.BookNumbers(random.bounded(qMax(1, b.BookCount())));
            if (i % 3 == 1 && !stored.isEmpty()) {
                const qsizetype from = random.bounded(stored.size());
                // The slice starts at from and is 1 to size minus from characters long, so it is
                // never empty.
                caller = stored.sliced(from, random.bounded(stored.size() - from) + 1);
            } else if (i % 3 == 2) {
                caller = randomText(random, alphabet, 3) + stored + randomText(random, alphabet, 3);
            }
            const std::optional<int> expected = plainCallerScan(b, caller);
            // On a mismatch the message gives the caller, the slot count and both answers, with -1
            // for no match.
            if (b.slotForCaller(caller) != expected) {
                QFAIL(qPrintable(
                        u"caller \"%1\" with %2 slots: %3, the scan finds %4"_qs.arg(caller)
                                .arg(b.BookCount())
                                .arg(b.slotForCaller(caller).value_or(-1))
                                .arg(expected.value_or(-1))));
            }
            ++checked;
        }
    };

    b.LoadBook();
    QCOMPARE(b.BookCount(), loaded);
    checkCallers(300);
    for (int i = loaded; i < entries; ++i) {
        // Now and then a character no number held before.
        const QString more = i % 10 == 0 ? QString(QChar(u'A' + i % 26)) : QString();
        b.AddEntry(u"added"_qs, number(alphabet + more));
        checkCallers(20);
    }
    // An import adds many at once after lookups have built the index.
    QList<BookFile::Entry> imported;
    for (int i = 0; i < entries / 4; ++i)
        imported.append({u"imported"_qs, number(alphabet + u'Z')});
    b.AddEntries(imported);
    checkCallers(300);
    b.LoadBook();
    // AddEntry and AddEntries each wrote the file, so reloading gives every slot.
    QCOMPARE(b.BookCount(), entries + entries / 4);
    checkCallers(300);
    // The calls above make well over 900 checks, so this fails only if checkCallers did not run.
    QVERIFY(checked > 900);
}

// Numbers that repeat a piece, as stored from keys typed on calls, added after the index was
// built: their suffixes agree for far longer than a key, and every piece of them is found in
// the lowest slot holding it, as the plain scan finds it.
void tst_PhoneBook::callerLookupInRepeatedNumbers()
{
    PhoneBook &b = book();
    // Every digit in use, so the numbers added are merged into the index, not built anew.
    b.AddEntry(u"digits"_qs, u"0123456789"_qs);
    QCOMPARE(b.slotForCaller(u"456"_qs), std::optional(0)); // builds the index
    // The numbers are 280, 100, 90 and 142 characters long.
    const QStringList numbers {u"0401234"_qs.repeated(40), u"12"_qs.repeated(50),
                               u"0"_qs.repeated(90), u"3401234"_qs.repeated(20) + u"12"_qs};
    for (const QString &number : numbers)
        b.AddEntry(u"added"_qs, number);

    int checked = 0;
    for (const QString &number : numbers) {
        // Pieces start every third character at each listed length, and pieces running past the
        // end are skipped.
        for (qsizetype from = 0; from < number.size(); from += 3) {
            for (const qsizetype length : {17, 24, 40, 90, 200}) {
                if (from + length > number.size())
                    continue;
                const QString piece = number.sliced(from, length);
                // Each piece is tried alone and with a digit added at either end, where a match
                // needs a stored number inside the caller.
                for (const QString &caller : {piece, piece + u'9', u'3' + piece}) {
                    const std::optional<int> expected = plainCallerScan(b, caller);
                    if (b.slotForCaller(caller) != expected) {
                        QFAIL(qPrintable(u"caller \"%1\": %2, the scan finds %3"_qs.arg(caller)
                                                 .arg(b.slotForCaller(caller).value_or(-1))
                                                 .arg(expected.value_or(-1))));
                    }
                    ++checked;
                }
            }
        }
    }
    QVERIFY(checked > 1000);
}

// With a key, callers are found by what the key makes of their numbers, and the substring
// rule is off; entries added or loaded after the first lookup are found too.
void tst_PhoneBook::callerLookupByKey()
{
    // Stands for the country's rules: numbers with the same last seven digits are one.
    int keyed = 0;
    // The key keeps only digits and takes the last seven, or all of them if fewer. It counts its
    // calls so the test can check stored keys are kept.
    const auto lastSeven = [&keyed](QStringView number) {
        ++keyed;
        QString digits;
        for (const QChar c : number) {
            if (c.isDigit())
                digits += c;
        }
        return digits.right(7);
    };
    PhoneBook &b = book();
    b.AddEntry(u"Piece"_qs, u"0555"_qs);
    b.AddEntry(u"Ko"_qs, u"+39 040 555 0199"_qs);
    // Without a key, "0555" lies within the caller, so slot 0 wins by the substring rule.
    QCOMPARE(b.slotForCaller(u"0405550199"_qs), std::optional(0));
    b.setCallerKey(lastSeven);
    // Both "+39 040 555 0199" and the caller give the key "5550199", so slot 1 matches.
    QCOMPARE(b.slotForCaller(u"0405550199"_qs), std::optional(1));
    // "0555" keys to itself, equal to Piece's key.
    QCOMPARE(b.slotForCaller(u"0555"_qs), std::optional(0));
    // "555" is a substring but keys differently, so there is no match.
    QCOMPARE(b.slotForCaller(u"555"_qs), std::optional<int>());
    QCOMPARE(b.slotForCaller(QString()), std::optional<int>());
    // Each stored number is keyed once, not at every call.
    keyed = 0;
    QCOMPARE(b.slotForCaller(u"040-555-0199"_qs), std::optional(1));
    // Only the caller was keyed, since the stored numbers' keys were kept.
    QCOMPARE(keyed, 1);

    b.AddEntry(u"Ann"_qs, u"407 555 2120"_qs);
    // Ann's "407 555 2120" keys to "5552120", so an entry added after the key was set is found.
    QCOMPARE(b.slotForCaller(u"5552120"_qs), std::optional(2));
    b.AddEntry(u"Ko again"_qs, u"0405550199"_qs);
    // Slot 3 shares Ko's key, and the lower slot 1 wins.
    QCOMPARE(b.slotForCaller(u"0405550199"_qs), std::optional(1));

    // A book read anew is keyed anew.
    QVERIFY(b.WriteBook());
    // The file was written in list order, so reloading makes Ann slot 0, Ko 1, Ko again 2 and
    // Piece 3.
    b.LoadBook();
    QCOMPARE(listed(), (QStringList {u"Ann"_qs, u"Ko"_qs, u"Ko again"_qs, u"Piece"_qs}));
    QCOMPARE(b.slotForCaller(u"5552120"_qs), std::optional(0));
    QCOMPARE(b.slotForCaller(u"0405550199"_qs), std::optional(1));
    // Without a key, the substring rule again: "0555" lies within "0405550199".
    b.setCallerKey({});
    // "0555" lies within Ko again's number in slot 2, not within Ko's, whose digits are split by
    // spaces. Slot 2 beats Piece in slot 3.
    QCOMPARE(b.slotForCaller(u"0555"_qs), std::optional(2));
}

void tst_PhoneBook::collation_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("no locale set") << QLocale::c();
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France);
}

void tst_PhoneBook::collation()
{
    QFETCH(QLocale, locale);
    // The default locale changes here, and cleanup restores it.
    QLocale::setDefault(locale);

    PhoneBook &b = book();
    // The slots follow this order: Émile 0, zed 1, Alice 2, bob 3, émile 4, Emile 5, alice 6.
    for (const char16_t *name : {u"Émile", u"zed", u"Alice", u"bob", u"émile", u"Emile", u"alice"})
        b.AddEntry(QString::fromUtf16(name), u"1"_qs);
    // Case and accents keep names together; equal names stay in the order they came.
    const QStringList expected {u"Alice"_qs, u"alice"_qs, u"bob"_qs, u"Emile"_qs,
                                u"Émile"_qs, u"émile"_qs, u"zed"_qs};
    // Emile is added last yet listed before both accented spellings, while Émile and émile,
    // differing only in case, keep the order they were added.
    QCOMPARE(listed(), expected);

    PhoneBook &next = book();
    // The file was written in list order, so the reloaded slots follow the list.
    next.LoadBook();
    QCOMPARE(listed(), expected);
    QCOMPARE(next.BookNames(4), u"Émile"_qs); // slots follow the file
}

void tst_PhoneBook::failedRewrite_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    // Each fails for root too, which writes through permission bits.
    QTest::newRow("disk full (file size limit)") << Obstacle::FileSizeLimit;
    QTest::newRow("directory in place of the file") << Obstacle::DirectoryInPlace;
    QTest::newRow("parent is a file") << Obstacle::ParentIsFile;
    // The read-only folder row is added only for a user who is not root, since root would write
    // there regardless.
    if (geteuid() != 0)
        QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory;
}

void tst_PhoneBook::failedRewrite()
{
    QFETCH(Obstacle, obstacle);

    const QByteArray old = "\"bob\",\"0402\"\r\n";
    // The path runs through a plain file as if it were a folder, so the book loads empty and
    // cannot be rewritten there. The plain file holds the old content to check it is untouched.
    if (obstacle == Obstacle::ParentIsFile) {
        m_path = m_dir->filePath(u"plain"_qs);
        QVERIFY(writeFile(m_path, old));
        m_path = m_dir->filePath(u"plain/PBook.KDX"_qs);
    } else if (obstacle == Obstacle::DirectoryInPlace) {
        // A folder with something inside it stands where the book file would be, so the file can
        // neither be read nor replaced.
        QVERIFY(QDir(m_dir->path()).mkpath(u"PBook.KDX/inside"_qs));
    } else {
        QVERIFY(writeFile(m_path, old));
    }
    PhoneBook &b = book();
    b.LoadBook();
    QSignalSpy failed(&b, &PhoneBook::writeFailed);
    QVERIFY(failed.isValid());
    // A listing of the folder, compared afterwards to show the failed rewrite left nothing new
    // behind.
    const QStringList before =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The original limits, restored after the add.
    const rlimit unlimited = limit;
    if (obstacle == Obstacle::FileSizeLimit) {
        // With SIGXFSZ ignored, writing past the limit becomes a write error rather than killing
        // the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Four bytes past the old file's size is less than the new content, which adds alice's
        // line, so the rewrite cannot complete.
        limit.rlim_cur = rlim_t(old.size()) + 4;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else if (obstacle == Obstacle::ReadOnlyDirectory) {
        // The folder keeps owner read and search but loses write, and cleanup gives write back.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    b.AddEntry(u"alice"_qs, u"0401"_qs);
    // The limit is lifted right after the add, so the test's own reads and the later rewrite are
    // not limited.
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QCOMPARE(failed.size(), 1);
    // The signal carries the book's absolute path and a message that is not empty.
    QCOMPARE(failed[0][0].toString(), QFileInfo(m_path).absoluteFilePath());
    QVERIFY(!failed[0][1].toString().isEmpty());
    qInfo() << "told the user:" << failed[0][1].toString();
    // The list keeps the change for this run; nothing beside the old file was left behind.
    QCOMPARE(listed().first(), u"alice"_qs);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             before);
    switch (obstacle) {
    case Obstacle::ParentIsFile:
        // The path's parent is not a folder, and m_path is pointed back at the plain file to check
        // it still holds the old content.
        QCOMPARE(QFileInfo(m_path).absoluteDir().exists(), false);
        m_path = m_dir->filePath(u"plain"_qs);
        QCOMPARE(fileBytes(m_path), old);
        break;
    case Obstacle::DirectoryInPlace:
        QVERIFY(QFileInfo(m_dir->filePath(u"PBook.KDX/inside"_qs)).isDir());
        break;
    case Obstacle::FileSizeLimit:
    case Obstacle::ReadOnlyDirectory:
        // The failed rewrite left the old file unchanged.
        QCOMPARE(fileBytes(m_path), old);
        // Once the obstacle is gone the next rewrite stores the change.
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(b.WriteBook());
        // The rewrite writes the list order, so alice's line comes before bob's, and no second
        // writeFailed follows.
        QCOMPARE(fileBytes(m_path), QByteArray("\"alice\",\"0401\"\r\n") + old);
        QCOMPARE(failed.size(), 1);
        break;
    }
}

QTEST_GUILESS_MAIN(tst_PhoneBook)
#include "tst_phonebook.moc"
