/*
 * Tests a CSV history of calls through CallsFile's append, read, upgrade, parse and formatLine,
 * each test function and data row working in its own fresh temporary directory. Tests write exact
 * bytes at the path with writeFile, drive a CallsFile on that path, then compare the exact bytes
 * from fileBytes and the Calls built from the parsed rows. Every operation reports failure as an
 * optional message, where nullopt means success. The obstacle tests lower RLIMIT_FSIZE or strip
 * directory permissions around one call, and cleanup restores the permissions so the directory can
 * be deleted.
 */
#include <history/callsfile.h>

#include "../testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// calls.csv: appending keeps every earlier byte, fields with quotes, commas and line breaks
// come back as written, a line cut short costs that line only, a file of the old four columns
// is upgraded once without loss, and a file that cannot be written says why.
Q_DECLARE_METATYPE(CallOutcome)
Q_DECLARE_METATYPE(std::optional<CallOutcome>)

class tst_CallsFile : public QObject
{
    Q_OBJECT
public:
    // Filesystem conditions set up before an append or upgrade that should fail; Q_ENUM lets a
    // QTest data column carry them and print their names.
    enum class Obstacle {
        MissingDirectory,
        ParentIsFile,
        DirectoryInPlace,
        Fifo,
        ReadOnlyDirectory,
        FileSizeLimit
    };
    Q_ENUM(Obstacle)

private slots:
    void init();
    void cleanup();
    void appendsAcrossRestarts();
    void fieldsComeBackAsWritten_data();
    void fieldsComeBackAsWritten();
    void lineCutShortCostsOnlyThatLine();
    void fileChangedBetweenCalls_data();
    void fileChangedBetweenCalls();
    void damagedLinesAreSkipped_data();
    void damagedLinesAreSkipped();
    void outcomes_data();
    void outcomes();
    void oldFileIsUpgradedOnce_data();
    void oldFileIsUpgradedOnce();
    void failedUpgradeLeavesTheFile_data();
    void failedUpgradeLeavesTheFile();
    void unwritableFile_data();
    void unwritableFile();

private:
    // Recreated by init for every test function and data row, and reset by cleanup so calls.csv
    // and anything beside it are deleted between rows.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Normally calls.csv inside m_dir; unwritableFile points it under a missing directory or under
    // a plain file instead.
    QString m_path;
};

namespace {

// Splits an ISO date-time into the Call's date and time, leaving message and network name empty;
// "2024-05-01T17:04:48" gives date 2024-05-01 and time 17:04:48.
CallsFile::Call line(const QString &when, const QString &number, const QString &name = {},
                     CallOutcome outcome = CallOutcome::None)
{
    const QDateTime at = QDateTime::fromString(when, Qt::ISODate);
    return {at.date(), at.time(), number, name, outcome};
}

// Builds one Call per parsed row, in file order, through parsed.call(row), so tests compare whole
// calls rather than raw rows.
QList<CallsFile::Call> calls(const CallsFile::Parsed &parsed)
{
    QList<CallsFile::Call> result;
    for (size_t row = 0; row < parsed.rows.size(); ++row)
        result << parsed.call(row);
    return result;
}

// The seven-column header that starts every file this code writes anew or upgrades.
const QByteArray Header = "date,time,number,name,outcome,message,network_name\r\n";
// The four-column header of files written before outcome, message and network name were stored;
// only a first line equal to it triggers an upgrade.
const QByteArray OldHeader = "date,time,number,name\r\n";
// What a line without outcome, message and network name ends with.
const QByteArray NoMore = ",,\"\",\"\"\r\n";

} // namespace

void tst_CallsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Fails the test at once if no temporary directory could be made, before any path under it is
    // used.
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("calls.csv"));
}

void tst_CallsFile::cleanup()
{
    // Gives write permission back first, because the read-only-directory rows remove it and
    // QTemporaryDir could not delete calls.csv without it.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void tst_CallsFile::appendsAcrossRestarts()
{
    // The temporary CallsFile is destroyed at the end of this statement, like a program that exits
    // after one call.
    QCOMPARE(CallsFile(m_path).append(
                     line(u"2024-05-01T17:04:48"_qs, u"0401234567"_qs, u"Alice"_qs)),
             std::nullopt);
    // The program ends and starts again: a new CallsFile on the same file.
    const CallsFile again(m_path);
    QCOMPARE(again.append(line(u"2024-05-02T08:00:01"_qs, u"P"_qs, {}, CallOutcome::Rejected)),
             std::nullopt);
    // Header written once; number and name always quoted, date and time bare, an outcome as a bare
    // lowercase word and no outcome as an empty field.
    QCOMPARE(fileBytes(m_path),
             Header + "2024-05-01,17:04:48,\"0401234567\",\"Alice\"" + NoMore
                     + "2024-05-02,08:00:01,\"P\",\"\",rejected,\"\",\"\"\r\n");

    CallsFile::Parsed parsed;
    QCOMPARE(again.read(parsed), std::nullopt);
    QCOMPARE(
            calls(parsed),
            (QList<CallsFile::Call> {line(u"2024-05-01T17:04:48"_qs, u"0401234567"_qs, u"Alice"_qs),
                                     line(u"2024-05-02T08:00:01"_qs, u"P"_qs, {},
                                          CallOutcome::Rejected)}));
    QCOMPARE(parsed.damaged, 0);

    // A missing file is an empty history, not an error.
    QVERIFY(QFile::remove(m_path));
    // The same object reads the missing file without error, and the reused Parsed shows zero rows,
    // so read replaces earlier content.
    QCOMPARE(again.read(parsed), std::nullopt);
    QCOMPARE(parsed.rows.size(), 0u);
}

// The file is kept open between calls: one replaced, removed or changed by someone else
// meanwhile is the one the next call goes to, read the way a first call reads it.
void tst_CallsFile::fileChangedBetweenCalls_data()
{
    // How the file is changed between the two appends: remove, replace by rename, overwrite in
    // place, or append in place.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("bytes"); // what the change leaves at the path
    QTest::addColumn<QByteArray>("before"); // what the second line follows

    // The line the first append writes, which survives only when the file is changed in place by
    // appending.
    const QByteArray first = "2024-05-01,17:04:48,\"0401\",\"\"" + NoMore;
    const QByteArray other = "2023-01-01,00:00:00,\"9\",\"Old\"";
    // With the file gone, the second append creates it again and writes the header before its
    // line.
    QTest::newRow("removed") << u"remove"_qs << QByteArray() << Header;
    QTest::newRow("replaced by a new file")
            << u"replace"_qs << Header + other + NoMore << Header + other + NoMore;
    // An old four-column file is upgraded before the append, each of its lines gaining three empty
    // bare fields ",,,".
    QTest::newRow("replaced by an old file, upgraded")
            << u"replace"_qs << OldHeader + other + "\r\n"
            << Header + other + ",,,\r\n";
    // A last line without its line end gets CRLF added before the new line, so the two never run
    // together.
    QTest::newRow("replaced by one ending in a cut line")
            << u"replace"_qs << Header + other << Header + other + "\r\n";
    QTest::newRow("emptied in place") << u"overwrite"_qs << QByteArray() << Header;
    // Bytes another program appended are kept, and the missing line end is added after them.
    QTest::newRow("a cut line appended by another program")
            << u"append"_qs << other << Header + first + other + "\r\n";
    QTest::newRow("rewritten in place with the old header")
            << u"overwrite"_qs << OldHeader + other + "\r\n"
            << Header + other + ",,,\r\n";
}

void tst_CallsFile::fileChangedBetweenCalls()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, before);

    const CallsFile file(m_path);
    QCOMPARE(file.append(line(u"2024-05-01T17:04:48"_qs, u"0401"_qs)), std::nullopt);
    if (change == u"remove") {
        QVERIFY(QFile::remove(m_path));
    } else if (change == u"replace") {
        // Written beside and renamed over the path, so the path now names a new inode; a write
        // through a descriptor held from the first call would land in the unlinked file and fail
        // the byte check below.
        const QString beside = m_path + u".new"_qs;
        QVERIFY(writeFile(beside, bytes));
        QVERIFY(::rename(QFile::encodeName(beside).constData(),
                         QFile::encodeName(m_path).constData())
                == 0);
    } else {
        // These modes open the same inode: Append adds at its end, WriteOnly with Truncate empties
        // it first.
        QFile same(m_path);
        QVERIFY(same.open(change == u"append" ? QIODevice::Append
                                              : QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(same.write(bytes), bytes.size());
    }
    QCOMPARE(file.append(line(u"2024-05-02T08:00:01"_qs, u"0402"_qs)), std::nullopt);
    // Whatever the change, the second line follows exactly what the change left, upgraded or
    // completed as the row says.
    QCOMPARE(fileBytes(m_path), before + "2024-05-02,08:00:01,\"0402\",\"\"" + NoMore);
}

// The text goes into the name, the message and the network name alike.
void tst_CallsFile::fieldsComeBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<CallOutcome>("outcome");
    // A comma forces quotes, and the quoted field keeps the comma as written.
    QTest::newRow("comma") << u"Smith, Anna"_qs << QByteArray("\"Smith, Anna\"")
                           << CallOutcome::Answered;
    // Each quote inside a field is doubled within the surrounding quotes: Bob "the builder"
    // becomes "Bob ""the builder""".
    QTest::newRow("quotes") << u"Bob \"the builder\""_qs
                            << QByteArray("\"Bob \"\"the builder\"\"\"") << CallOutcome::Missed;
    QTest::newRow("only a quote") << u"\""_qs << QByteArray("\"\"\"\"") << CallOutcome::Rejected;
    // CRLF and a lone CR are written raw inside the quotes, not escaped.
    QTest::newRow("line break") << u"two\r\nlines"_qs << QByteArray("\"two\r\nlines\"")
                                << CallOutcome::Quiet;
    QTest::newRow("lone CR") << u"a\rb"_qs << QByteArray("\"a\rb\"") << CallOutcome::Busy;
    QTest::newRow("UTF-8") << u"Émile Müller"_qs << QByteArray("\"\xC3\x89mile M\xC3\xBCller\"")
                           << CallOutcome::None;
    // An empty text is still written as a pair of quotes, matching the empty name in NoMore.
    QTest::newRow("empty") << QString() << QByteArray("\"\"") << CallOutcome::Missed;
    // A byte order mark at the start of a field is written as its three UTF-8 bytes and read back,
    // unlike one at the start of the file.
    QTest::newRow("byte order mark first")
            << u"\uFEFFAda"_qs << QByteArray("\"\xEF\xBB\xBF" "Ada\"") << CallOutcome::Answered;
}

void tst_CallsFile::fieldsComeBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QFETCH(CallOutcome, outcome);
    const CallsFile file(m_path);
    // The number holds a comma and a quote too, so it is written as "040,5""5".
    CallsFile::Call first = line(u"2024-05-01T17:04:48"_qs, u"040,5\"5"_qs, text, outcome);
    first.message = text;
    first.networkName = text;
    const CallsFile::Call after = line(u"2024-05-01T17:05:00"_qs, u"0401"_qs, u"after"_qs);
    // Twice: the second time the reader knows the caller from the first.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(file.append(first), std::nullopt);
        QCOMPARE(file.append(after), std::nullopt);
    }
    // Name, message and network name all carry the same text, so the same quoted bytes appear
    // three times; the outcome word comes from CallOutcomes::name.
    const QByteArray lines = "2024-05-01,17:04:48,\"040,5\"\"5\"," + written + ','
            + CallOutcomes::name(outcome).toLatin1() + ',' + written + ',' + written
            + "\r\n2024-05-01,17:05:00,\"0401\",\"after\"" + NoMore;
    QCOMPARE(fileBytes(m_path), Header + lines + lines);

    CallsFile::Parsed parsed;
    QCOMPARE(file.read(parsed), std::nullopt);
    // Compares whole calls, message and network name included, and in order.
    QCOMPARE(calls(parsed), (QList<CallsFile::Call> {first, after, first, after}));
    QCOMPARE(parsed.damaged, 0);
}

void tst_CallsFile::lineCutShortCostsOnlyThatLine()
{
    // A crash (or a full disk) may stop a line anywhere; the next call is appended whole and
    // read back, and so is the line before the cut one.
    const QByteArray good = "2024-05-01,17:04:48,\"0401\",\"Alice\"" + NoMore;
    // Quoted fields with commas and doubled quotes, so the prefixes below stop inside quotes, just
    // behind them and between fields.
    const QByteArray cut = "2024-05-02,09:30:00,\"0402\",\"Bob, \"\"B\"\"\",missed,"
                           "\"Hi, \"\"me\"\"\",\"\"\r\n";
    const CallsFile::Call first = line(u"2024-05-01T17:04:48"_qs, u"0401"_qs, u"Alice"_qs);
    const CallsFile::Call next = line(u"2024-05-03T10:00:00"_qs, u"0403"_qs, u"Carol"_qs);
    // Every prefix from empty up to one byte short of the whole line; the whole line itself is
    // never tried.
    for (qsizetype at = 0; at < cut.size(); ++at) {
        QVERIFY(writeFile(m_path, Header + good + cut.first(at)));
        const CallsFile file(m_path);
        QCOMPARE(file.append(line(u"2024-05-03T10:00:00"_qs, u"0403"_qs, u"Carol"_qs)),
                 std::nullopt);
        // Append never rewrites what is there, whatever the cut left.
        QVERIFY2(fileBytes(m_path).startsWith(Header + good + cut.first(at)),
                 qPrintable(QString::number(at)));

        CallsFile::Parsed parsed;
        QCOMPARE(file.read(parsed), std::nullopt);
        const QList<CallsFile::Call> read = calls(parsed);
        QVERIFY2(read.size() >= 2, qPrintable(QString::number(at)));
        QCOMPARE(read.first(), first);
        QCOMPARE(read.last(), next);
        // The cut line is either skipped or, cut behind its name or its last field, read with
        // what it holds.
        QCOMPARE(read.size() - 2 + parsed.damaged, at == 0 ? 0 : 1);
        // When the cut line is read as a call, it must carry its own number and time, not bytes
        // taken from the next line.
        if (read.size() == 3) {
            QCOMPARE(read[1].number, u"0402"_qs);
            QCOMPARE(read[1].time, QTime(9, 30));
        }
    }
}

void tst_CallsFile::damagedLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("damaged");
    const QByteArray h = Header;
    // A line of seven fields and one of the four written before outcomes were kept.
    const QByteArray a = "2024-05-01,17:04:48,\"0401\",\"Alice\"" + NoMore;
    // A bare four-field line with unquoted number and name, read beside seven-field lines under
    // the new header.
    const QByteArray b = "2024-05-02,09:30:00,0402,Bob\r\n";
    // Month 13 is rejected, so the line is damaged while the lines around it still come back.
    QTest::newRow("bad date") << h + a + "2024-13-01,17:04:48,\"0401\",\"x\"\r\n" + b << 1;
    // The damaged line can be the first after the header.
    QTest::newRow("empty date first") << h + ",17:04:48,\"0401\",\"x\"\r\n" + a + b << 1;
    // 24:00:00 is not a valid time here.
    QTest::newRow("bad time") << h + a + "2024-05-01,24:00:00,\"0401\",\"x\"\r\n" + b << 1;
    // Only four or seven fields make a call; three, five, six and eight fields are each damaged.
    QTest::newRow("three fields") << h + a + "2024-05-01,17:04:48,\"0401\"\r\n" + b << 1;
    QTest::newRow("five fields") << h + a + "2024-05-01,17:04:48,\"0401\",\"x\",\"y\"\r\n" + b << 1;
    QTest::newRow("six fields") << h + a + "2024-05-01,17:04:48,\"0401\",\"x\",missed,\"\"\r\n" + b
                                << 1;
    QTest::newRow("eight fields")
            << h + a + "2024-05-01,17:04:48,\"0401\",\"x\",missed,\"\",\"\",\"\"\r\n" + b << 1;
    QTest::newRow("unknown outcome")
            << h + a + "2024-05-01,17:04:48,\"0401\",\"x\",ignored,\"\",\"\"\r\n" + b << 1;
    // Met again, the bytes behind its time are those of a call read before but one.
    QTest::newRow("unknown outcome of a known caller")
            << h + a + "2024-05-01,17:04:49,\"0401\",\"Alice\",Missed,\"\",\"\"\r\n" + b << 1;
    // The unterminated quote costs only its own line: b after it is still read.
    QTest::newRow("open quote") << h + a + "2024-05-01,17:04:48,\"0401\",\"x\r\n" + b << 1;
    QTest::newRow("text behind a quote")
            << h + a + "2024-05-01,17:04:48,\"0401\"x,\"x\"\r\n" + b << 1;
    // Explicit length because the literal holds a zero byte that would otherwise end it.
    QTest::newRow("binary") << h + a + QByteArray("\0\xff\x10,,\r\n", 7) + b << 1;
    // A header met again after data counts as one damaged line.
    QTest::newRow("header again") << h + a + h + b << 1;
    QTest::newRow("old header again") << h + a + OldHeader + b << 1;
    // The old header at the top is a header, not damage.
    QTest::newRow("old header") << OldHeader + a + b << 0;
    QTest::newRow("old header, LF end") << OldHeader.chopped(2) + "\n" + a + b << 0;
    // A header with an extra column is not taken as a header and counts as damaged.
    QTest::newRow("longer header") << h.chopped(2) + ",x\r\n" + a + b << 1;
    // Blank lines and LF-only ends are accepted and count as nothing.
    QTest::newRow("blank lines, LF ends") << h + a + "\r\n\n" + b.chopped(2) + "\n" << 0;
    // A byte order mark before the header is skipped.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + h + a + b << 0;
    // Without a header the first line is read as data.
    QTest::newRow("no header") << a + b << 0;
}

void tst_CallsFile::damagedLinesAreSkipped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, damaged);
    // parse works on bytes alone, with no file.
    const CallsFile::Parsed parsed = CallsFile::parse(bytes);
    QCOMPARE(calls(parsed),
             (QList<CallsFile::Call> {line(u"2024-05-01T17:04:48"_qs, u"0401"_qs, u"Alice"_qs),
                                      line(u"2024-05-02T09:30:00"_qs, u"0402"_qs, u"Bob"_qs)}));
    QCOMPARE(parsed.damaged, damaged);
}

void tst_CallsFile::outcomes_data()
{
    QTest::addColumn<QByteArray>("word");
    // nullopt means the line must count as damaged and drop out.
    QTest::addColumn<std::optional<CallOutcome>>("outcome"); // nothing: the line is damaged
    QTest::newRow("answered") << QByteArray("answered") << std::optional(CallOutcome::Answered);
    QTest::newRow("missed") << QByteArray("missed") << std::optional(CallOutcome::Missed);
    QTest::newRow("rejected") << QByteArray("rejected") << std::optional(CallOutcome::Rejected);
    QTest::newRow("quiet") << QByteArray("quiet") << std::optional(CallOutcome::Quiet);
    QTest::newRow("busy") << QByteArray("busy") << std::optional(CallOutcome::Busy);
    QTest::newRow("none yet") << QByteArray() << std::optional(CallOutcome::None);
    // A quoted word is accepted as well as a bare one.
    QTest::newRow("quoted, as a spreadsheet may save it")
            << QByteArray("\"quiet\"") << std::optional(CallOutcome::Quiet);
    // Only the exact lowercase words are accepted: a capital, a leading space, another word or a
    // number each damages the line.
    QTest::newRow("capital") << QByteArray("Missed") << std::optional<CallOutcome>();
    QTest::newRow("space") << QByteArray(" missed") << std::optional<CallOutcome>();
    QTest::newRow("unknown word") << QByteArray("blocked") << std::optional<CallOutcome>();
    QTest::newRow("number") << QByteArray("2") << std::optional<CallOutcome>();
}

void tst_CallsFile::outcomes()
{
    QFETCH(QByteArray, word);
    QFETCH(std::optional<CallOutcome>, outcome);
    // The second line always says answered, so it is the last row whether or not the first was
    // dropped.
    const QByteArray bytes = Header + "2024-05-01,17:04:48,\"0401\",\"Al\"," + word
            + ",\"\",\"Net\"\r\n2024-05-01,17:05:00,\"0401\",\"Al\",answered,\"\",\"\"\r\n";
    const CallsFile::Parsed parsed = CallsFile::parse(bytes);
    QCOMPARE(parsed.damaged, outcome ? 0 : 1);
    QCOMPARE(parsed.rows.size(), outcome ? 2u : 1u);
    QCOMPARE(parsed.call(parsed.rows.size() - 1).outcome, CallOutcome::Answered);
    if (outcome) {
        QCOMPARE(parsed.call(0).outcome, *outcome);
        // The field after the outcome is still read into networkName when the outcome is accepted.
        QCOMPARE(parsed.call(0).networkName, u"Net"_qs);
    }
}

// The rows: the old file, and what it is after the upgrade.
void tst_CallsFile::oldFileIsUpgradedOnce_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Lines of each kind the upgrade must handle; only those it can read as calls gain ",,,".
    const QByteArray good = "2024-05-01,17:04:48,\"0401\",\"Alice\"";
    const QByteArray plain = "2024-05-01,18:00:00,0402,Bob";
    const QByteArray twoLines = "2024-05-02,09:30:00,\"0403\",\"Carol\r\nand Dan\"";
    const QByteArray damaged = "2024-13-01,17:04:48,\"0401\",\"x\"\r\n";
    const QByteArray cut = "2024-05-03,10:00:00,\"0404\",\"Ev";
    // The damaged and cut lines stay as they were, while the quoted line break in twoLines is not
    // taken as a line end: its commas go after the closing quote.
    QTest::newRow("good, damaged and cut lines")
            << OldHeader + good + "\r\n" + damaged + plain + "\r\n" + twoLines + "\r\n" + cut
            << Header + good + ",,,\r\n" + damaged + plain + ",,,\r\n" + twoLines + ",,,\r\n" + cut;
    // The byte order mark, LF ends and blank line are kept; the last line gains its commas but no
    // line end.
    QTest::newRow("byte order mark, LF ends, a blank line")
            << "\xEF\xBB\xBF" + OldHeader.chopped(2) + "\n" + good + "\n\n" + plain
            << "\xEF\xBB\xBF" + Header.chopped(2) + "\n" + good + ",,,\n\n" + plain + ",,,";
    QTest::newRow("a line cut behind its quote")
            << OldHeader + "2024-05-03,10:00:00,\"0404\"x,\"\"\r\n" + good + "\r\n"
            << Header + "2024-05-03,10:00:00,\"0404\"x,\"\"\r\n" + good + ",,,\r\n";
    // The line with the open quote is left alone, and good after it is still upgraded.
    QTest::newRow("an open quote takes only its line")
            << OldHeader + cut + "\r\n" + good + "\r\n"
            << Header + cut + "\r\n" + good + ",,,\r\n";
    QTest::newRow("header only") << OldHeader << Header;
    // The header is replaced even when nothing ends it.
    QTest::newRow("header only, no line end") << OldHeader.chopped(2) << Header.chopped(2);
    // A file that already has the new header is left unchanged.
    QTest::newRow("already new") << Header + good + NoMore << Header + good + NoMore;
    // No old header, no upgrade: these lines stay four-field lines, which read as calls anyway.
    QTest::newRow("no header, left alone") << good + "\r\n" << good + "\r\n";
    // A first line that only starts like the old header is not a header, so the file is left
    // alone.
    QTest::newRow("a longer first line") << OldHeader.chopped(2) + "s\r\n" + good + "\r\n"
                                         << OldHeader.chopped(2) + "s\r\n" + good + "\r\n";
}

void tst_CallsFile::oldFileIsUpgradedOnce()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(writeFile(m_path, before));
    const CallsFile file(m_path);
    CallsFile::Parsed old;
    // Read before upgrading, to compare the calls and damage count afterwards.
    QCOMPARE(file.read(old), std::nullopt);

    QCOMPARE(file.upgrade(), std::nullopt);
    QCOMPARE(fileBytes(m_path), after);
    // Once: a second time changes nothing.
    QCOMPARE(file.upgrade(), std::nullopt);
    QCOMPARE(fileBytes(m_path), after);
    CallsFile::Parsed upgraded;
    QCOMPARE(file.read(upgraded), std::nullopt);
    // The upgrade changes no data: the same calls and the same damaged count.
    QCOMPARE(calls(upgraded), calls(old));
    QCOMPARE(upgraded.damaged, old.damaged);

    // Appending to the old file upgrades it first.
    QVERIFY(writeFile(m_path, before));
    const CallsFile::Call next = line(u"2024-05-04T12:00:00"_qs, u"0405"_qs, {}, CallOutcome::Missed);
    QCOMPARE(file.append(next), std::nullopt);
    // If the upgraded file ends without a line end, append adds CRLF first; for "header only, no
    // line end" it goes after Header minus its CRLF.
    const QByteArray lineEnd = after.isEmpty() || after.endsWith('\n') ? "" : "\r\n";
    QCOMPARE(fileBytes(m_path), after + lineEnd + "2024-05-04,12:00:00,\"0405\",\"\",missed,\"\",\"\"\r\n");
    QCOMPARE(file.read(upgraded), std::nullopt);
    QCOMPARE(calls(upgraded).last(), next);
    // Exactly one more row than before, so the upgrade lost or added none.
    QCOMPARE(upgraded.rows.size(), old.rows.size() + 1);

    // A missing file stays missing.
    QVERIFY(QFile::remove(m_path));
    // Upgrading a missing file succeeds without creating it.
    QCOMPARE(file.upgrade(), std::nullopt);
    QVERIFY(!QFile::exists(m_path));
}

// The upgrade writes the file anew beside the old one; when that cannot be done, nothing is
// appended either, though the old file could still take the line.
void tst_CallsFile::failedUpgradeLeavesTheFile_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("disk full (file size limit)") << Obstacle::FileSizeLimit;
    if (geteuid() != 0) // root writes into a read-only directory all the same
        QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory;
}

void tst_CallsFile::failedUpgradeLeavesTheFile()
{
    QFETCH(Obstacle, obstacle);
    QByteArray old = OldHeader;
    // Forty old lines, each gaining three commas on upgrade: 120 extra bytes.
    for (int i = 0; i < 40; ++i)
        old += "2024-05-01,17:04:48,\"0401\",\"Alice\"\r\n";
    QVERIFY(writeFile(m_path, old));
    const CallsFile::Call next = line(u"2024-05-04T12:00:00"_qs, u"0405"_qs);
    // Room for the new line, not for three commas on each old one.
    QVERIFY(CallsFile::formatLine(next).size() < 3 * 40);

    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    if (obstacle == Obstacle::FileSizeLimit) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for the old bytes plus the new line: a plain append would fit, the upgraded copy
        // would not.
        limit.rlim_cur = rlim_t(old.size() + CallsFile::formatLine(next).size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else {
        // Without write permission on the directory no file can be created beside calls.csv.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    const CallsFile file(m_path);
    const std::optional<QString> upgradeError = file.upgrade();
    const std::optional<QString> appendError = file.append(next);
    // Restored before any check, because a failing QVERIFY returns at once and later tests would
    // keep the limit.
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QVERIFY(upgradeError && !upgradeError->isEmpty());
    QVERIFY(appendError && !appendError->isEmpty());
    qInfo() << "told the user:" << *appendError;
    // The old file is untouched: no upgrade, no appended line.
    QCOMPARE(fileBytes(m_path), old);
    // No file is left beside it; Hidden also lists names starting with a dot.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {u"calls.csv"_qs});
}

void tst_CallsFile::unwritableFile_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("missing directory") << Obstacle::MissingDirectory;
    QTest::newRow("parent is a file") << Obstacle::ParentIsFile;
    QTest::newRow("directory in place of the file") << Obstacle::DirectoryInPlace;
    QTest::newRow("FIFO in place of the file") << Obstacle::Fifo;
    QTest::newRow("disk full (file size limit)") << Obstacle::FileSizeLimit;
    if (geteuid() != 0) // root writes into a read-only directory all the same
        QTest::newRow("read-only directory") << Obstacle::ReadOnlyDirectory;
}

void tst_CallsFile::unwritableFile()
{
    QFETCH(Obstacle, obstacle);
    const QByteArray old = Header + "2024-05-01,17:04:48,\"0401\",\"Alice\"" + NoMore;
    switch (obstacle) {
    case Obstacle::MissingDirectory:
        // The parent directory does not exist and is not created.
        m_path = m_dir->filePath(u"gone/calls.csv"_qs);
        break;
    case Obstacle::ParentIsFile:
        // A plain file named plain, which then stands where the parent directory should be.
        m_path = m_dir->filePath(u"plain"_qs);
        QVERIFY(writeFile(m_path, old));
        m_path = m_dir->filePath(u"plain/calls.csv"_qs);
        break;
    case Obstacle::DirectoryInPlace:
        // A non-empty directory occupies the file's path.
        QVERIFY(QDir(m_dir->path()).mkpath(u"calls.csv/inside"_qs));
        break;
    case Obstacle::Fifo:
        // A FIFO at the path; the test expects an error back from append, not a wait for a reader.
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0644), 0);
        break;
    case Obstacle::ReadOnlyDirectory:
    case Obstacle::FileSizeLimit:
        QVERIFY(writeFile(m_path, old));
        break;
    }

    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    if (obstacle == Obstacle::FileSizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Only four bytes of the new line fit, leaving a cut line behind the old one.
        limit.rlim_cur = rlim_t(old.size()) + 4;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else if (obstacle == Obstacle::ReadOnlyDirectory) {
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        // The file itself is read-only as well as its directory.
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner));
    }
    const std::optional<QString> error =
            CallsFile(m_path).append(line(u"2024-05-02T09:30:00"_qs, u"0402"_qs));
    // Restored before the checks, which may return early.
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QVERIFY(error);
    QVERIFY(!error->isEmpty());
    qInfo() << "told the user:" << *error;
    // Read-only: the old bytes stay exactly as they were.
    if (obstacle == Obstacle::ReadOnlyDirectory)
        QCOMPARE(fileBytes(m_path), old);
    if (obstacle == Obstacle::FileSizeLimit) {
        // What did fit is a cut line; the next append after the obstacle starts afresh.
        QVERIFY(fileBytes(m_path).startsWith(old));
        // Later appends end the fragment's line and write the new line whole.
        QCOMPARE(CallsFile(m_path).append(line(u"2024-05-03T10:00:00"_qs, u"0403"_qs)),
                 std::nullopt);
        CallsFile::Parsed parsed;
        QCOMPARE(CallsFile(m_path).read(parsed), std::nullopt);
        // Two rows, the old call and the new one: the four-byte fragment does not come back as a
        // call.
        QCOMPARE(parsed.rows.size(), 2u);
        QCOMPARE(parsed.call(1).number, u"0403"_qs);
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_CallsFile)
#include "tst_callsfile.moc"
