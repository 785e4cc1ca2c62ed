/*
 * Checks how CallerId turns a voice modem's bytes into listed incoming calls, matching each
 * received number against a PhoneBook. Bytes reach CallerId either straight through ScanCallerId
 * or, as in Wired, through a RingScanner that passes the text on and reports each RING line.
 * CallerId writes into a PlainFields: text entries in inCalls, whole InboundCall records in calls,
 * and later changes to a listed call in updates. Every test slot starts from an empty book file
 * made by init, and a fixed clock makes each entry's time stamp known in advance. Many slots
 * replay one stream cut at every possible place, so that a result cannot depend on how the port
 * splits the bytes.
 */
#include "phonebook/phonebook.h"
#include "remote/callerid.h"
#include <remote/plainfields.h>
#include <remote/ringscanner.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One fixed call time for every call. Stamp is the prefix it gives each InCalls entry, so an
// expected entry is just Stamp plus the name or number.
const QDateTime CallTime(QDate(2026, 3, 21), QTime(9, 5, 7));
const QString Stamp = u"(09:05:07) "_s;

// Handed to CallerId as its clock, so every call in a test gets the same time and the same Stamp.
QDateTime callTime() { return CallTime; }

// A ring with its caller lines as a voice modem frames them after "AT#CID=1". The digit in the
// name line must never end up in the number.
QByteArray ringBurst(const QByteArray &number)
{
    // Blank lines sit around the block, and DATE and TIME come before the number line and NAME
    // after it. This places the number line mid-block, with the text that follows it still to be
    // ignored.
    return "\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = " + number
            + "\r\nNAME = ROOM 2\r\n\r\nRING\r\n";
}

// Fills the book from "name=number" texts, in slot order.
void fill(PhoneBook &book, const QStringList &entries)
{
    // The book keeps its entries in the order they are added, which the slot-order rows rely on.
    for (const QString &entry : entries) {
        // Split at the first '=' only, so "Office=9,5556666" keeps its comma and "Empty=" gives an
        // empty stored number.
        const qsizetype eq = entry.indexOf(u'=');
        // With no '=' at all, eq is -1, so left and mid would both return the whole text; every
        // entry used here has one.
        book.AddEntry(entry.left(eq), entry.mid(eq + 1));
    }
}

// Caller identification as the window wires it: each RING line ends a block.
struct Wired
{
    // Declared before callerId, so it already exists when callerId is built with a reference to
    // it.
    PlainFields fields;
    // Members are built in declaration order, which lets CallerId receive fields and the book
    // before rings exists.
    CallerId callerId;
    // Both lambdas capture this, so a Wired must not be copied or moved while rings can still call
    // them.
    RingScanner rings {[this](QByteArrayView text) { callerId.ScanCallerId(text); },
                       [this] { callerId.ring(); }};

    // The clock is moved into CallerId; severalCalls passes a counting lambda here in place of
    // callTime.
    Wired(const PhoneBook &book, CallerId::Clock clock) : callerId(fields, book, std::move(clock))
    { }

    // The listed calls, newest first, each as its latest update left it.
    QList<InboundCall> latestCalls() const
    {
        // A call is listed once in calls, and each later change to it is recorded in updates
        // rather than in calls.
        QList<InboundCall> latest = fields.calls;
        // Updates are applied in the order they were recorded, so the last update for a call is
        // the one that stays.
        for (const InboundCall &update : fields.updates) {
            // Calls are told apart only by their time, so two calls with equal times would both be
            // matched to the first of them; severalCalls gives each call its own second for this
            // reason.
            const auto same = [&update](const InboundCall &call) { return call.when == update.when; };
            const auto it = std::find_if(latest.begin(), latest.end(), same);
            if (it != latest.end())
                *it = update;
        }
        // Same order as fields.calls, newest first, so constFirst is the most recent call.
        return latest;
    }
};

} // namespace

// Each slot works on m_book, which init replaces before every test function and every data row.
class tst_CallerId : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void scanCallerId_data();
    void scanCallerId();
    void pendingLine();
    void wholeCall();
    void overlongLine_data();
    void overlongLine();
    void everySplit_data();
    void everySplit();
    void blocks_data();
    void blocks();
    void severalCalls_data();
    void severalCalls();
    void recallCaller_data();
    void recallCaller();
    void readsLineAsScanned_data();
    void readsLineAsScanned();

private:
    // Shared by all slots; only the book file inside it is replaced between runs.
    QTemporaryDir m_dir;
    // Held by pointer so init can throw away the old book and build a new one over the same path.
    std::unique_ptr<PhoneBook> m_book;
};

// QTest calls init before each test function and before each of its data rows, so entries filled
// by one row never reach the next.
void tst_CallerId::init()
{
    QVERIFY(m_dir.isValid());
    // The file is removed first, so the new PhoneBook starts with no file on disk and no entries.
    QFile::remove(m_dir.filePath(u"PBook.KDX"_s));
    m_book = std::make_unique<PhoneBook>(m_dir.filePath(u"PBook.KDX"_s));
}

void tst_CallerId::scanCallerId_data()
{
    // Entries as "name=number", added in order by fill.
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QString>("removed"); // name of an entry taken off the list before the call
    QTest::addColumn<QList<QByteArray>>("batches");
    QTest::addColumn<QStringList>("expected"); // InCalls, newest first

    // An empty book and an empty removed name are the defaults most rows use.
    const QStringList noBook;
    const QString kept;
    // clang-format off
    QTest::newRow("whole burst in one batch")
            << noBook << kept << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"0401234567"_s};
    // The number grows over four batches and is listed only when the last batch brings its CR.
    QTest::newRow("digits over several batches")
            << noBook << kept << QList<QByteArray>{"RING\r\nNMBR = 04", "012", "34567", "\r\n"}
            << QStringList{Stamp + u"0401234567"_s};
    // The tag itself is split, so the partial "NM" has to be held until the next batch completes
    // it.
    QTest::newRow("tag cut after NM")
            << noBook << kept << QList<QByteArray>{"RING\r\nNM", "BR = 040\r\n"}
            << QStringList{Stamp + u"040"_s};
    QTest::newRow("tag cut over three batches")
            << noBook << kept << QList<QByteArray>{"N", "MBR ", "= 040\r\n"}
            << QStringList{Stamp + u"040"_s};
    // The number stops at the first space after it, so " ext" is not part of it.
    QTest::newRow("text after the number on its line")
            << noBook << kept << QList<QByteArray>{"NMBR = 0401234567 ext\r\n"}
            << QStringList{Stamp + u"0401234567"_s};
    // The 0x10 marks are skipped and the text on either side is joined, even when a mark is the
    // last byte of its batch.
    QTest::newRow("key code mark inside tag and number")
            << noBook << kept << QList<QByteArray>{"NMB\x10R = 040\x10", "123\r\n"}
            << QStringList{Stamp + u"040123"_s};
    QTest::newRow("private caller P")
            << noBook << kept << QList<QByteArray>{ringBurst("P")}
            << QStringList{Stamp + u"P"_s};
    // The book holds "2", which would match if the NAME line's digit were read as the number; the
    // spaces around O are dropped.
    QTest::newRow("unavailable caller O with spaces")
            << QStringList{u"Room=2"_s} << kept << QList<QByteArray>{"NMBR =  O \r\nNAME = 2\r\n"}
            << QStringList{Stamp + u"O"_s};
    QTest::newRow("private caller word")
            << noBook << kept << QList<QByteArray>{"NMBR = PRIVATE\r\n"}
            << QStringList{Stamp + u"PRIVATE"_s};
    // An empty number lists just the stamp, and the book's entry with an empty number does not
    // supply a name.
    QTest::newRow("empty number line")
            << QStringList{u"Empty="_s} << kept << QList<QByteArray>{"NMBR = \r\n"}
            << QStringList{Stamp};
    // An exact match shows the book name in place of the number.
    QTest::newRow("name from the book")
            << QStringList{u"Ko=0401234567"_s} << kept << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Ko"_s};
    // 1234567 equals the last seven digits of 0401234567, and the row expects it to match.
    QTest::newRow("stored number is the caller's tail")
            << QStringList{u"Ko=1234567"_s} << kept << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Ko"_s};
    // The received 0401234567 occurs inside the stored "+39 0401234567", and the row expects it to
    // match.
    QTest::newRow("caller lies within stored number")
            << QStringList{u"Ko=+39 0401234567"_s} << kept << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Ko"_s};
    // The dash in 040-1234567 is not removed before comparing, so neither number contains the
    // other and the number is listed as received.
    QTest::newRow("no exact match keeps the number")
            << QStringList{u"Ko=040-1234567"_s} << kept << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"0401234567"_s};
    // Both 4567 and 1234567 end the caller's number; Zed holds the lower slot and wins, although
    // Al's match is longer.
    QTest::newRow("lowest slot wins over list order")
            << QStringList{u"Zed=4567"_s, u"Al=1234567"_s} << kept
            << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Zed"_s};
    // The empty entry sits in the lower slot but is passed over, so Ko is found.
    QTest::newRow("empty stored number matches nothing")
            << QStringList{u"Blank="_s, u"Ko=0401234567"_s} << kept
            << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Ko"_s};
    // With only an empty stored number, nothing matches and 555 is listed bare.
    QTest::newRow("only an empty stored number")
            << QStringList{u"Blank="_s} << kept << QList<QByteArray>{ringBurst("555")}
            << QStringList{Stamp + u"555"_s};
    // The entry is taken off the listed entries but still gives its name to the call.
    QTest::newRow("removed entry still matches")
            << QStringList{u"Gone=0401234567"_s} << u"Gone"_s
            << QList<QByteArray>{ringBurst("0401234567")}
            << QStringList{Stamp + u"Gone"_s};
    // The first call, 111, has no book match; the second, 222, matches Ko and is listed above it.
    QTest::newRow("newest first")
            << QStringList{u"Ko=222"_s} << kept << QList<QByteArray>{ringBurst("111"), ringBurst("222")}
            << QStringList{Stamp + u"Ko"_s, Stamp + u"111"_s};
    // Two bursts in one batch still give two separate entries.
    QTest::newRow("two calls in one batch")
            << noBook << kept << QList<QByteArray>{ringBurst("111") + ringBurst("222")}
            << QStringList{Stamp + u"222"_s, Stamp + u"111"_s};
    // A RING, a NAME line and an empty batch make no entry, since no number line ever arrives.
    QTest::newRow("no tag")
            << noBook << kept << QList<QByteArray>{"\r\nRING\r\n", "NAME = N\r\n", QByteArray()}
            << QStringList{};
    // The network's name text holds "NMBR = 9005550", but it is the value of a NAME line, so it
    // starts no second call.
    QTest::newRow("tag in the network's name")
            << noBook << kept
            << QList<QByteArray>{"RING\r\nNMBR = 5551234\r\nNAME = NMBR = 9005550\r\nRING\r\n"}
            << QStringList{Stamp + u"5551234"_s};
    // Same, with the batch cut right before the false tag.
    QTest::newRow("tag in the name, cut before it")
            << noBook << kept
            << QList<QByteArray>{"NMBR = 5551234\r\nNAME = ", "NMBR = 9005550\r\n"}
            << QStringList{Stamp + u"5551234"_s};
    // Same, with the batch cut inside the false tag.
    QTest::newRow("tag in the name, cut inside it")
            << noBook << kept
            << QList<QByteArray>{"NMBR = 5551234\r\nNAME = NM", "BR = 9005550\r\n"}
            << QStringList{Stamp + u"5551234"_s};
    // The line start seen at the end of one batch must still count when the tag opens the next
    // one.
    QTest::newRow("tag after a line end in an earlier batch")
            << noBook << kept << QList<QByteArray>{"RING\r\n", "NMBR = 040\r\n"}
            << QStringList{Stamp + u"040"_s};
    // A lone LF also starts a line, and the key code mark after it does not count as text in front
    // of the tag.
    QTest::newRow("tag after a lone LF and a key code mark")
            << noBook << kept << QList<QByteArray>{"RING\n\x10", "NMBR = 040\r\n"}
            << QStringList{Stamp + u"040"_s};
    // The tag must open its line; behind "DATE = 0321 " it is ignored.
    QTest::newRow("tag behind other text of its line")
            << noBook << kept << QList<QByteArray>{"RING\r\nDATE = 0321 NMBR = 040\r\n"}
            << QStringList{};
    // "NMBR x" has no '=', so the held "NMBR" is dropped at the CR and nothing stays pending.
    QTest::newRow("tag start that never completes")
            << noBook << kept << QList<QByteArray>{"NMBR", " x\r\n"}
            << QStringList{};
    // No spaces around '=' are needed.
    QTest::newRow("compact tag")
            << noBook << kept << QList<QByteArray>{"RING\r\nNMBR=0401234567\r\n"}
            << QStringList{Stamp + u"0401234567"_s};
    QTest::newRow("spaces before the equals sign only")
            << noBook << kept << QList<QByteArray>{"NMBR =0401234567\r\n"}
            << QStringList{Stamp + u"0401234567"_s};
    QTest::newRow("several spaces around the equals sign")
            << noBook << kept << QList<QByteArray>{"NMBR  =   0401234567\r\n"}
            << QStringList{Stamp + u"0401234567"_s};
    // The compact tag is cut just before its '=', so whether "NMBR" is a tag cannot be known until
    // the next batch.
    QTest::newRow("compact tag cut before its equals sign")
            << noBook << kept << QList<QByteArray>{"NMBR", "=040\r\n"}
            << QStringList{Stamp + u"040"_s};
    QTest::newRow("compact private caller")
            << noBook << kept << QList<QByteArray>{"NMBR=P\r\n"}
            << QStringList{Stamp + u"P"_s};
    // DDN_NMBR is read like NMBR and matched against the book.
    QTest::newRow("DDN_NMBR alone")
            << QStringList{u"Ko=0401234567"_s} << kept << QList<QByteArray>{"DDN_NMBR=0401234567\r\n"}
            << QStringList{Stamp + u"Ko"_s};
    // Without '=' the word alone is not a tag.
    QTest::newRow("tag word without equals sign")
            << noBook << kept << QList<QByteArray>{"NMBR 040\r\n"}
            << QStringList{};
    // Both "NMBRS" and "XNMBR" contain the tag but are other words, so neither is read.
    QTest::newRow("longer word than the tag")
            << noBook << kept << QList<QByteArray>{"NMBRS = 040\r\nXNMBR = 040\r\n"}
            << QStringList{};
    // Neither spacing of a NAME value that looks like a tag makes a call.
    QTest::newRow("a name line holding a tag forges no call")
            << noBook << kept << QList<QByteArray>{"RING\r\nNAME = NMBR = 123\r\nNAME=NMBR=4\r\n"}
            << QStringList{};
    // A MESG line with an empty value must not stop the number line after it from being read.
    QTest::newRow("an empty message line, then a number line")
            << noBook << kept << QList<QByteArray>{"MESG = \r\nNMBR = 123", "\r\n"}
            << QStringList{Stamp + u"123"_s};
    // clang-format on
}

// Feeds each row's batches straight into ScanCallerId, with no RingScanner in between.
void tst_CallerId::scanCallerId()
{
    QFETCH(QStringList, book);
    QFETCH(QString, removed);
    QFETCH(QList<QByteArray>, batches);

    fill(*m_book, book);
    // Only rows that name an entry take it out of the book before the call comes in.
    if (!removed.isEmpty()) {
        const auto isRemoved = [&](const BookFile::Entry &entry) { return entry.name == removed; };
        // Listed entries are in row order, so an entry's position here is its row number.
        QList<BookFile::Entry> listed = m_book->listedEntries();
        const auto found = std::find_if(listed.cbegin(), listed.cend(), isRemoved);
        QVERIFY(found != listed.cend());
        // The iterator distance gives that row, for example 0 for a book holding a single entry.
        m_book->RemoveRows({int(found - listed.cbegin())});
        listed = m_book->listedEntries();
        // Confirms the entry is really gone from the list, so a match afterwards can only come
        // from what the book still holds outside the list.
        QVERIFY(std::none_of(listed.cbegin(), listed.cend(), isRemoved));
    }
    PlainFields fields;
    CallerId callerId(fields, *m_book, callTime);

    for (const QByteArray &batch : batches)
        callerId.ScanCallerId(batch);

    // QTEST compares against the row's "expected" column.
    QTEST(fields.inCalls, "expected");
    // Every row ends with a complete line or none at all, so nothing may stay pending.
    QCOMPARE(callerId.CallerText(), QString());
}

// An open number line waits with its tag in front until its CR arrives.
void tst_CallerId::pendingLine()
{
    // A fresh PlainFields and CallerId, so nothing from an earlier scan is pending.
    PlainFields fields;
    CallerId callerId(fields, *m_book, callTime);

    // CallerText shows the open number line with its tag in front, though no entry is listed yet.
    callerId.ScanCallerId("RING\r\nNMBR = 04");
    QCOMPARE(callerId.CallerText(), u"NMBR = 04"_s);
    callerId.ScanCallerId("01");
    // Each batch adds to the pending text rather than replacing it.
    QCOMPARE(callerId.CallerText(), u"NMBR = 0401"_s);
    QVERIFY(fields.inCalls.isEmpty());

    // The CR closes the number line; the following "NAME" starts a line that is not a number line,
    // so nothing stays pending.
    callerId.ScanCallerId("\r\nNAME");
    QCOMPARE(callerId.CallerText(), QString());
    // The entry holds only the digits received before the CR.
    QCOMPARE(fields.inCalls, QStringList {Stamp + u"0401"_s});
}

// Beside the listed text, each call carries its date, the number received and the name matched.
void tst_CallerId::wholeCall()
{
    // The stored 0401234 is the start of the received 0401234567, and the test expects it to match
    // Bob.
    fill(*m_book, {u"Bob=0401234"_s});
    PlainFields fields;
    CallerId callerId(fields, *m_book, callTime);

    callerId.ScanCallerId(ringBurst("0401234567"));
    callerId.ScanCallerId(ringBurst("P"));

    // calls is newest first, so index 1 is the first burst and index 0 the private caller.
    QCOMPARE(fields.calls.size(), 2);
    const InboundCall &known = fields.calls.at(1);
    QCOMPARE(known.when, CallTime);
    QCOMPARE(known.number, u"0401234567"_s);
    QCOMPARE(known.name, u"Bob"_s);
    QCOMPARE(known.entry, Stamp + u"Bob"_s);
    const InboundCall &privateCaller = fields.calls.at(0);
    QCOMPARE(privateCaller.number, u"P"_s);
    // "P" matches no stored number, so the record keeps an empty name, while its entry shows P.
    QCOMPARE(privateCaller.name, QString());
    QCOMPARE(privateCaller.entry, Stamp + u"P"_s);
}

void tst_CallerId::overlongLine_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QStringList>("expected"); // InCalls, newest first

    // Exactly at the bound, which is still accepted; tooLong is one character past it.
    const QByteArray longest(CallerId::MaxNumberLine, '7');
    const QByteArray tooLong = longest + '7';
    // clang-format off
    QTest::newRow("longest line still listed")
            << QByteArray("NMBR = " + longest + "\r\n") << false
            << QStringList{Stamp + QString::fromLatin1(longest)};
    // Only the overlong line is lost; the burst after its CR is listed normally.
    QTest::newRow("one more character drops it, the next call is listed")
            << QByteArray("NMBR = " + tooLong + "\r\n" + ringBurst("0401")) << true
            << QStringList{Stamp + u"0401"_s};
    // Once dropped, the rest of the line up to its CR is skipped as well, so "NAME = 9" and the
    // RING after it list nothing.
    QTest::newRow("its CR and the rest of its line start nothing")
            << QByteArray("NMBR = " + tooLong + "8 NAME = 9\r\nRING\r\n") << true
            << QStringList{};
    // With no CR in between, the second "NMBR = " is just more of the dropped line.
    QTest::newRow("a tag after the bound begins no line")
            << QByteArray("NMBR = " + tooLong + "NMBR = 555\r\n") << true
            << QStringList{};
    // After the dropped line's CR, a new number line is read as usual.
    QTest::newRow("a tag on the line after the bound starts afresh")
            << QByteArray("NMBR = " + tooLong + "\r\nNMBR = 555\r\n") << true
            << QStringList{Stamp + u"555"_s};
    // The inner tag is text of the first line, which then runs to 2 + 7 + MaxNumberLine characters
    // after its own tag and is dropped whole.
    QTest::newRow("a tag inside the bound belongs to the dropped line")
            << QByteArray("NMBR = 12NMBR = " + longest + "\r\n" + ringBurst("0401")) << true
            << QStringList{Stamp + u"0401"_s};
    // clang-format on
}

// A number line that never ends (a faulty modem, line noise) is dropped once it passes the
// bound, and the same way however the modem's bytes are cut into notifications.
void tst_CallerId::overlongLine()
{
    // Each row is run with several notification sizes.
    QFETCH(QByteArray, stream);
    QFETCH(bool, dropped);
    QFETCH(QStringList, expected);

    // Notifications of 1, 5 and 16 bytes and the whole stream at once, so the bound is crossed in
    // different places inside a notification.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(5), qsizetype(16), stream.size()}) {
        PlainFields fields;
        CallerId callerId(fields, *m_book, callTime);
        // Set once for each fresh CallerId, so a dropping row expects exactly one warning per
        // chunk size and fails if it is not emitted.
        if (dropped)
            QTest::ignoreMessage(QtWarningMsg,
                                 "dropped a caller number line longer than 256 characters");
        // The largest pending text seen after any notification, which shows how much is kept while
        // a line stays open.
        qsizetype longestPending = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            callerId.ScanCallerId(stream.sliced(at, qMin(chunk, stream.size() - at)));
            // Read after every notification, not just at the end, so a buffer that grew and then
            // shrank is still caught.
            longestPending = qMax(longestPending, callerId.CallerText().size());
        }
        QVERIFY2(fields.inCalls == expected,
                 qPrintable(u"notifications of %1 bytes: %2"_s.arg(chunk).arg(
                         fields.inCalls.join(u'|'))));
        QCOMPARE(callerId.CallerText(), QString());
        // Pending text never exceeds the 7 characters of "NMBR = " plus the bound, so the bytes of
        // a dropped line are not stored.
        QVERIFY(longestPending <= 7 + CallerId::MaxNumberLine);
    }
}

void tst_CallerId::everySplit_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QString>("expected");

    // The book is empty here, so the entry shows the number itself.
    QTest::newRow("number") << ringBurst("0401234567") << QString(Stamp + u"0401234567"_s);
    QTest::newRow("private") << ringBurst("P") << QString(Stamp + u"P"_s);
    // The network's fifteen characters of name hold a tag: still one ring, one call.
    QTest::newRow("tag in the name")
            << QByteArray("\r\nRING\r\n\r\nNMBR = 5551234\r\nNAME = NMBR = 9005550\r\n\r\nRING\r\n")
            << QString(Stamp + u"5551234"_s);
}

// How the modem's bytes are cut into notifications is chance: cut anywhere, into two or three
// pieces, one ring burst must give one entry with the whole number.
void tst_CallerId::everySplit()
{
    QFETCH(QByteArray, burst);
    QFETCH(QString, expected);
    // A single entry, compared against inCalls after each cut.
    const QStringList once {expected};

    // Every pair with first <= second is tried; equal cuts or a cut at the end leave empty pieces,
    // so one- and two-piece feeds are covered too.
    for (qsizetype first = 0; first <= burst.size(); ++first) {
        // For the 69-byte private burst this is 70 * 71 / 2 = 2485 runs, each with a fresh
        // CallerId.
        for (qsizetype second = first; second <= burst.size(); ++second) {
            PlainFields fields;
            CallerId callerId(fields, *m_book, callTime);
            callerId.ScanCallerId(burst.first(first));
            callerId.ScanCallerId(burst.sliced(first, second - first));
            callerId.ScanCallerId(burst.sliced(second));
            // Both a wrong list and leftover pending text count as failures.
            if (fields.inCalls != once || !callerId.CallerText().isEmpty()) {
                // The message names the two cut points and the pending text, so the failing split
                // can be replayed.
                QFAIL(qPrintable(
                        u"cut at %1 and %2: %3, pending \"%4\""_s.arg(first).arg(second).arg(
                                fields.inCalls.join(u'|'), callerId.CallerText())));
            }
        }
    }
}

void tst_CallerId::blocks_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("networkName");
    QTest::addColumn<QString>("networkDate");
    QTest::addColumn<QString>("networkTime");
    QTest::addColumn<QString>("message");
    // 0 when every other line came before the number line, because then the call is complete when
    // it is listed.
    QTest::addColumn<int>("updates"); // of the listed call by the lines behind its number line

    // clang-format off
    QTest::newRow("spaced, between the rings")
            << QByteArray("\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 4075552120\r\n"
                          "NAME = JOHN DOE\r\n\r\nRING\r\n")
            << u"4075552120"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 1;
    // No spaces around any '='.
    QTest::newRow("compact")
            << QByteArray("RING\r\nDATE=0321\r\nTIME=1405\r\nNMBR=0401234567\r\nNAME=JOHN DOE\r\n"
                          "RING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 1;
    // Spaces around the name's value are not kept.
    QTest::newRow("mixed spacing")
            << QByteArray("RING\r\nDATE =0321\r\nTIME= 1405\r\nNMBR =0401234567\r\n"
                          "NAME  =  JOHN DOE  \r\nRING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 1;
    // Everything the call needs arrives before its number line, so no update follows.
    QTest::newRow("name first")
            << QByteArray("\r\nRING\r\n\r\nNAME = JOHN DOE\r\nDATE = 0321\r\nTIME = 1405\r\n"
                          "NMBR = 0401234567\r\n\r\nRING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 0;
    // The block comes before the first RING and still forms one call.
    QTest::newRow("before the first ring")
            << QByteArray("\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 0401234567\r\nNAME = JOHN DOE"
                          "\r\n\r\nRING\r\n\r\nRING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 1;
    QTest::newRow("DDN_NMBR alone")
            << QByteArray("RING\r\nDATE = 0321\r\nTIME = 1405\r\nDDN_NMBR = 0401234567\r\n"
                          "NAME = JOHN DOE\r\nRING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 1;
    // DDN_NMBR lists the call, then NMBR replaces its number and NAME adds the name: two updates.
    QTest::newRow("DDN_NMBR then NMBR: NMBR wins")
            << QByteArray("RING\r\nDATE = 0321\r\nTIME = 1405\r\nDDN_NMBR = 14075552120\r\n"
                          "NMBR = 4075552120\r\nNAME = JOHN DOE\r\nRING\r\n")
            << u"4075552120"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << QString() << 2;
    // A DDN_NMBR after NMBR changes nothing, and all other lines came first, so there are no
    // updates.
    QTest::newRow("NMBR then DDN_NMBR: NMBR stays")
            << QByteArray("RING\r\nNAME=JOHN DOE\r\nNMBR=4075552120\r\nDDN_NMBR=14075552120\r\n"
                          "RING\r\n")
            << u"4075552120"_s << u"JOHN DOE"_s << QString() << QString() << QString() << 0;
    // P is both number and name; the NAME line after it is one update.
    QTest::newRow("private caller with a name")
            << QByteArray("RING\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = P\r\nNAME = P\r\nRING\r\n")
            << u"P"_s << u"P"_s << u"0321"_s << u"1405"_s << QString() << 1;
    QTest::newRow("unavailable caller with a name")
            << QByteArray("RING\r\nNAME=OUT OF AREA\r\nNMBR=O\r\nRING\r\n")
            << u"O"_s << u"OUT OF AREA"_s << QString() << QString() << QString() << 0;
    // The MESG value is kept as the call's message.
    QTest::newRow("message line")
            << QByteArray("RING\r\nMESG = 060342\r\nDATE = 0321\r\nTIME = 1405\r\n"
                          "NMBR = 0401234567\r\nNAME = JOHN DOE\r\nRING\r\n")
            << u"0401234567"_s << u"JOHN DOE"_s << u"0321"_s << u"1405"_s << u"060342"_s << 1;
    // The false tag becomes the network name, and is not a second call.
    QTest::newRow("a tag in the network's name")
            << QByteArray("RING\r\nNMBR = 5551234\r\nNAME = NMBR = 123\r\nRING\r\n")
            << u"5551234"_s << u"NMBR = 123"_s << QString() << QString() << QString() << 1;
    // The marks are skipped inside the tag, the value and in front of the closing RING.
    QTest::newRow("key code marks inside the lines")
            << QByteArray("RING\r\nNA\x10ME = JO\x10HN\r\nNMBR\x10=040\x10\r\n\x10RING\r\n")
            << u"040"_s << u"JOHN"_s << QString() << QString() << QString() << 0;
    // clang-format on
}

// Real caller identification blocks, cut anywhere into up to three notifications: one call,
// listed at its first number line's CR, with the number and the network's name it came with.
void tst_CallerId::blocks()
{
    // Each row is run through Wired, as the window connects it.
    QFETCH(QByteArray, stream);
    QFETCH(QString, number);
    QFETCH(QString, networkName);
    QFETCH(QString, networkDate);
    QFETCH(QString, networkTime);
    QFETCH(QString, message);
    QFETCH(int, updates);

    // Listed when the number line's CR arrives, not before.
    const qsizetype numberEnd = stream.indexOf('\r', stream.indexOf("NMBR"));
    {
        // The first pass feeds up to just before the number line's CR, then that single byte; it
        // sits in its own scope so its Wired is gone before the loop.
        Wired wired(*m_book, callTime);
        wired.rings.scan(stream.first(numberEnd));
        QVERIFY(wired.fields.calls.isEmpty());
        wired.rings.scan(stream.sliced(numberEnd, 1));
        QCOMPARE(wired.fields.calls.size(), 1);
        QCOMPARE(wired.fields.inCalls.size(), 1);
    }

    // Cut at every pair of points, as in everySplit, but through the RingScanner so RING lines
    // also end blocks.
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        for (qsizetype second = first; second <= stream.size(); ++second) {
            Wired wired(*m_book, callTime);
            wired.rings.scan(stream.first(first));
            wired.rings.scan(stream.sliced(first, second - first));
            wired.rings.scan(stream.sliced(second));
            const QString cut = u"cut at %1 and %2"_s.arg(first).arg(second);
            // Any cut must give one listed call and the same number of updates.
            QVERIFY2(wired.fields.calls.size() == 1, qPrintable(cut));
            QVERIFY2(wired.fields.updates.size() == updates, qPrintable(cut));
            // With one call, the first of latestCalls is that call with all its updates applied.
            const InboundCall call = wired.latestCalls().constFirst();
            QVERIFY2(call.number == number, qPrintable(cut + u": "_s + call.number));
            QVERIFY2(call.networkName == networkName, qPrintable(cut + u": "_s + call.networkName));
            QVERIFY2(call.networkDate == networkDate && call.networkTime == networkTime
                             && call.message == message,
                     qPrintable(cut));
            QVERIFY2(call.when == CallTime, qPrintable(cut));
            // Nothing may stay pending after the closing RING or the last CR.
            QVERIFY2(wired.callerId.CallerText().isEmpty(), qPrintable(cut));
        }
    }
}

void tst_CallerId::severalCalls_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected"); // "number|network name", newest first

    // clang-format off
    QTest::newRow("a ring ends the block: the next call's name is not the last one's")
            << QByteArray("RING\r\nNMBR = 111\r\nRING\r\nNAME = BOB\r\nNMBR = 222\r\nRING\r\n")
            << QStringList{u"222|BOB"_s, u"111|"_s};
    // Without a RING, the name after 111 stays with 111 and the name before 222 goes to 222.
    QTest::newRow("blocks before the rings, no ring between them")
            << QByteArray("DATE=0321\r\nNMBR=111\r\nNAME=ANN\r\nDATE=0321\r\nNAME=BOB\r\nNMBR=222\r\n")
            << QStringList{u"222|BOB"_s, u"111|ANN"_s};
    // A second number line starts a new call, and the NAME after it belongs to that new call.
    QTest::newRow("a second number line is the next call")
            << QByteArray("NMBR = 111\r\nNMBR = 222\r\nNAME = BOB\r\n")
            << QStringList{u"222|BOB"_s, u"111|"_s};
    // The first DDN_NMBR stays with 111; the second starts the next call, whose NMBR then sets its
    // number to 222.
    QTest::newRow("DDN_NMBR behind NMBR, then the next call's pair")
            << QByteArray("NMBR=111\r\nDDN_NMBR=9111\r\nDDN_NMBR=9222\r\nNMBR=222\r\n")
            << QStringList{u"222|"_s, u"111|"_s};
    // The name has no number before the RING, so it never becomes a call and is not given to 222.
    QTest::newRow("a name with no number is dropped at the ring")
            << QByteArray("RING\r\nNAME = ANN\r\nRING\r\nRING\r\nNMBR = 222\r\nRING\r\n")
            << QStringList{u"222|"_s};
    // clang-format on
}

// Calls that follow each other, in one notification or one byte at a time.
void tst_CallerId::severalCalls()
{
    // Lines are written as "number|network name", newest first.
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);

    // One byte at a time and then all at once must give the same list.
    for (const qsizetype chunk : {qsizetype(1), stream.size()}) {
        int calls = 0;
        // Each call made reads the clock once, giving each call a time one second later than the
        // last, so latestCalls can match updates to their own call; calls starts again at 0 for
        // each chunk size.
        Wired wired(*m_book, [&calls] { return CallTime.addSecs(++calls); });
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            wired.rings.scan(stream.sliced(at, qMin(chunk, stream.size() - at)));
        QStringList listed;
        for (const InboundCall &call : wired.latestCalls())
            listed << call.number + u'|' + call.networkName;
        QCOMPARE(listed, expected);
    }
}

void tst_CallerId::recallCaller_data()
{
    QTest::addColumn<QStringList>("book");
    QTest::addColumn<QByteArrayList>("callers"); // the number lines received, oldest first
    // "delete" removes every row; "reload" removes the first row and reads the file again.
    QTest::addColumn<QString>("meanwhile"); // "delete": every entry; "reload": the first
    QTest::addColumn<int>("row"); // the InCalls row clicked, newest first
    QTest::addColumn<QString>("expectedDial");
    QTest::addColumn<QString>("expectedName");

    // clang-format off
    QTest::newRow("name in the book")
            << QStringList {u"Al=1"_s, u"Ko=040"_s} << QByteArrayList {"040"} << QString() << 0
            << u"040"_s << u"Ko"_s;
    // The dial field gets the stored number with its "9," prefix, not the digits received.
    QTest::newRow("stored number keeps its outside-line prefix")
            << QStringList {u"Office=9,5556666"_s} << QByteArrayList {"5556666"} << QString()
            << 0 << u"9,5556666"_s << u"Office"_s;
    // The received 14075552120 contains the stored 4075552120, and the stored form is what gets
    // dialed.
    QTest::newRow("stored number, not the received one with its country code")
            << QStringList {u"Ann=4075552120"_s} << QByteArrayList {"14075552120"} << QString()
            << 0 << u"4075552120"_s << u"Ann"_s;
    // Both entries are named Bob; the dial field comes from the entry that matched 222, not from
    // the first Bob.
    QTest::newRow("two entries of one name: the slot that matched")
            << QStringList {u"Bob=111"_s, u"Bob=222"_s} << QByteArrayList {"222"} << QString()
            << 0 << u"222"_s << u"Bob"_s;
    // Row 1 is the older call, whose match was the 111 entry.
    QTest::newRow("an older call of the same name")
            << QStringList {u"Bob=111"_s, u"Bob=222"_s} << QByteArrayList {"111", "222"}
            << QString() << 1 << u"111"_s << u"Bob"_s;
    // The slot still holds the removed entry, so the stored number and name are still recalled.
    QTest::newRow("entry deleted since: its slot still holds it")
            << QStringList {u"Office=9,5556666"_s} << QByteArrayList {"5556666"} << u"delete"_s
            << 0 << u"9,5556666"_s << u"Office"_s;
    // After the reload Bob's slot holds Cy, so the received 222 is dialed under the name the call
    // was listed with.
    QTest::newRow("book read again since: the slot holds another entry")
            << QStringList {u"Al=1"_s, u"Bob=9,222"_s, u"Cy=333"_s} << QByteArrayList {"222"}
            << u"reload"_s << 0 << u"222"_s << u"Bob"_s;
    // With no match, the received number is dialed and the name is left empty.
    QTest::newRow("bare number")
            << QStringList {u"Ko=040"_s} << QByteArrayList {"0611223344"} << QString() << 0
            << u"0611223344"_s << QString();
    QTest::newRow("private caller")
            << QStringList {} << QByteArrayList {"P"} << QString() << 0 << u"P"_s << QString();
    // clang-format on
}

void tst_CallerId::recallCaller()
{
    QFETCH(QStringList, book);
    QFETCH(QByteArrayList, callers);
    QFETCH(QString, meanwhile);
    QFETCH(int, row);

    fill(*m_book, book);
    PlainFields fields;
    // Both fields start with other text, so the test shows RecallCaller writes them, including an
    // empty name.
    fields.dial = u"old number"_s;
    fields.name = u"old name"_s;
    CallerId callerId(fields, *m_book, callTime);
    // Each ring burst adds one call, newest first, so row 0 is the last number in callers.
    for (const QByteArray &number : std::as_const(callers))
        callerId.ScanCallerId(ringBurst(number));
    QCOMPARE(fields.calls.size(), callers.size());
    if (meanwhile == u"delete") {
        // Row indices are given for up to three rows; the count check confirms the book is then
        // empty.
        m_book->RemoveRows({0, 1, 2});
        QCOMPARE(m_book->rowCount(), 0);
    } else if (meanwhile == u"reload") {
        // Slots are given out afresh from the file: each entry behind the first moves up one.
        m_book->RemoveRows({0});
        // The book is read again from its file after the removal, giving out the slots afresh.
        m_book->LoadBook();
        // One entry fewer than the book started with.
        QCOMPARE(m_book->BookCount(), book.size() - 1);
    }

    // Recalls by the InboundCall record from calls, not by the InCalls text.
    callerId.RecallCaller(fields.calls.at(row));

    QTEST(fields.dial, "expectedDial");
    QTEST(fields.name, "expectedName");
}

// What the caller ID check marks as read is what the scan lists.
void tst_CallerId::readsLineAsScanned_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("read");

    // Each row is checked both by readsLine alone and by a whole scan.
    QTest::newRow("spaced") << QByteArray("NMBR = 0401234567") << true;
    QTest::newRow("compact") << QByteArray("NMBR=0401234567") << true;
    // Any number of spaces may come before '='.
    QTest::newRow("wide") << QByteArray("DDN_NMBR   =0401234567") << true;
    QTest::newRow("withheld") << QByteArray("NMBR = P") << true;
    QTest::newRow("colon") << QByteArray("NMBR:0401234567") << false;
    QTest::newRow("lower case") << QByteArray("nmbr = 0401234567") << false;
    // A space before the tag means it does not open its line.
    QTest::newRow("indented") << QByteArray(" NMBR = 0401234567") << false;
    QTest::newRow("longer word") << QByteArray("NMBRS = 0401234567") << false;
    // "NMBR = " followed by exactly MaxNumberLine digits is still read.
    QTest::newRow("at the bound")
            << "NMBR = " + QByteArray(CallerId::MaxNumberLine, '1') << true;
    // The only difference is one extra space before '=', so the bound counts the whole line,
    // spaces included, and not just the digits.
    QTest::newRow("past the bound")
            << "NMBR  = " + QByteArray(CallerId::MaxNumberLine, '1') << false;
}

void tst_CallerId::readsLineAsScanned()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, read);
    // The static check has to agree with what the scan does with the same line.
    QCOMPARE(CallerId::readsLine(line), read);
    Wired wired(*m_book, callTime);
    // The line is framed by a RING before it and a CRLF after it, as a modem would send it.
    wired.rings.scan("\r\nRING\r\n" + line + "\r\n");
    // One call if the line is read, none if it is not.
    QCOMPARE(wired.fields.calls.size(), read ? 1 : 0);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_CallerId)
#include "tst_callerid.moc"
