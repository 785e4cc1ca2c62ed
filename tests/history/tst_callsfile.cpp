#include <history/callsfile.h>

#include "../testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// calls.csv: appending keeps every earlier byte, fields with quotes, commas and line breaks
// come back as written, a line cut short costs that line only, and a file that cannot be
// written says why.
class tst_CallsFile : public QObject
{
    Q_OBJECT
public:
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
    void damagedLinesAreSkipped_data();
    void damagedLinesAreSkipped();
    void unwritableFile_data();
    void unwritableFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

namespace {

InboundCall call(const QString &when, const QString &number, const QString &name = {})
{
    InboundCall result;
    result.when = QDateTime::fromString(when, Qt::ISODate);
    result.number = number;
    result.name = name;
    return result;
}

CallsFile::Call line(const QString &when, const QString &number, const QString &name = {})
{
    const QDateTime at = QDateTime::fromString(when, Qt::ISODate);
    return {at.date(), at.time(), number, name};
}

QList<CallsFile::Call> calls(const CallsFile::Parsed &parsed)
{
    QList<CallsFile::Call> result;
    for (size_t row = 0; row < parsed.rows.size(); ++row)
        result << parsed.call(row);
    return result;
}

const QByteArray Header = "date,time,number,name\r\n";

} // namespace

void tst_CallsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("calls.csv"));
}

void tst_CallsFile::cleanup()
{
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

void tst_CallsFile::appendsAcrossRestarts()
{
    QCOMPARE(CallsFile(m_path).append(
                     call(u"2024-05-01T17:04:48"_qs, u"0401234567"_qs, u"Alice"_qs)),
             std::nullopt);
    // The program ends and starts again: a new CallsFile on the same file.
    const CallsFile again(m_path);
    QCOMPARE(again.append(call(u"2024-05-02T08:00:01"_qs, u"P"_qs)), std::nullopt);
    QCOMPARE(fileBytes(m_path),
             Header
                     + "2024-05-01,17:04:48,\"0401234567\",\"Alice\"\r\n"
                       "2024-05-02,08:00:01,\"P\",\"\"\r\n");

    CallsFile::Parsed parsed;
    QCOMPARE(again.read(parsed), std::nullopt);
    QCOMPARE(
            calls(parsed),
            (QList<CallsFile::Call> {line(u"2024-05-01T17:04:48"_qs, u"0401234567"_qs, u"Alice"_qs),
                                     line(u"2024-05-02T08:00:01"_qs, u"P"_qs)}));
    QCOMPARE(parsed.damaged, 0);

    // A missing file is an empty history, not an error.
    QVERIFY(QFile::remove(m_path));
    QCOMPARE(again.read(parsed), std::nullopt);
    QCOMPARE(parsed.rows.size(), 0u);
}

void tst_CallsFile::fieldsComeBackAsWritten_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("comma") << u"Smith, Anna"_qs << QByteArray("\"Smith, Anna\"");
    QTest::newRow("quotes") << u"Bob \"the builder\""_qs
                            << QByteArray("\"Bob \"\"the builder\"\"\"");
    QTest::newRow("only a quote") << u"\""_qs << QByteArray("\"\"\"\"");
    QTest::newRow("line break") << u"two\r\nlines"_qs << QByteArray("\"two\r\nlines\"");
    QTest::newRow("UTF-8") << u"Émile Müller"_qs << QByteArray("\"\xC3\x89mile M\xC3\xBCller\"");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
    QTest::newRow("byte order mark first") << u"\uFEFFAda"_qs
                                           << QByteArray("\"\xEF\xBB\xBF" "Ada\"");
}

void tst_CallsFile::fieldsComeBackAsWritten()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, written);
    const CallsFile file(m_path);
    QCOMPARE(file.append(call(u"2024-05-01T17:04:48"_qs, u"040,5\"5"_qs, name)), std::nullopt);
    QCOMPARE(file.append(call(u"2024-05-01T17:05:00"_qs, u"0401"_qs, u"after"_qs)), std::nullopt);
    QCOMPARE(fileBytes(m_path),
             Header + "2024-05-01,17:04:48,\"040,5\"\"5\"," + written
                     + "\r\n2024-05-01,17:05:00,\"0401\",\"after\"\r\n");

    CallsFile::Parsed parsed;
    QCOMPARE(file.read(parsed), std::nullopt);
    QCOMPARE(calls(parsed),
             (QList<CallsFile::Call> {line(u"2024-05-01T17:04:48"_qs, u"040,5\"5"_qs, name),
                                      line(u"2024-05-01T17:05:00"_qs, u"0401"_qs, u"after"_qs)}));
    QCOMPARE(parsed.damaged, 0);
}

void tst_CallsFile::lineCutShortCostsOnlyThatLine()
{
    // A crash (or a full disk) may stop a line anywhere; the next call is appended whole and
    // read back, and so is the line before the cut one.
    const QByteArray good = "2024-05-01,17:04:48,\"0401\",\"Alice\"\r\n";
    const QByteArray cut = "2024-05-02,09:30:00,\"0402\",\"Bob, \"\"B\"\"\"\r\n";
    const CallsFile::Call first = line(u"2024-05-01T17:04:48"_qs, u"0401"_qs, u"Alice"_qs);
    const CallsFile::Call next = line(u"2024-05-03T10:00:00"_qs, u"0403"_qs, u"Carol"_qs);
    for (qsizetype at = 0; at < cut.size(); ++at) {
        QVERIFY(writeFile(m_path, Header + good + cut.first(at)));
        const CallsFile file(m_path);
        QCOMPARE(file.append(call(u"2024-05-03T10:00:00"_qs, u"0403"_qs, u"Carol"_qs)),
                 std::nullopt);
        QVERIFY2(fileBytes(m_path).startsWith(Header + good + cut.first(at)),
                 qPrintable(QString::number(at)));

        CallsFile::Parsed parsed;
        QCOMPARE(file.read(parsed), std::nullopt);
        const QList<CallsFile::Call> read = calls(parsed);
        QVERIFY2(read.size() >= 2, qPrintable(QString::number(at)));
        QCOMPARE(read.first(), first);
        QCOMPARE(read.last(), next);
        // The cut line is either skipped or, cut after its number, read with what it holds.
        QCOMPARE(read.size() - 2 + parsed.damaged, at == 0 ? 0 : 1);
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
    const QByteArray a = "2024-05-01,17:04:48,\"0401\",\"Alice\"\r\n";
    const QByteArray b = "2024-05-02,09:30:00,0402,Bob\r\n";
    QTest::newRow("bad date") << h + a + "2024-13-01,17:04:48,\"0401\",\"x\"\r\n" + b << 1;
    QTest::newRow("empty date first") << h + ",17:04:48,\"0401\",\"x\"\r\n" + a + b << 1;
    QTest::newRow("bad time") << h + a + "2024-05-01,24:00:00,\"0401\",\"x\"\r\n" + b << 1;
    QTest::newRow("three fields") << h + a + "2024-05-01,17:04:48,\"0401\"\r\n" + b << 1;
    QTest::newRow("five fields") << h + a + "2024-05-01,17:04:48,\"0401\",\"x\",\"y\"\r\n" + b << 1;
    QTest::newRow("open quote") << h + a + "2024-05-01,17:04:48,\"0401\",\"x\r\n" + b << 1;
    QTest::newRow("text behind a quote")
            << h + a + "2024-05-01,17:04:48,\"0401\"x,\"x\"\r\n" + b << 1;
    QTest::newRow("binary") << h + a + QByteArray("\0\xff\x10,,\r\n", 7) + b << 1;
    QTest::newRow("header again") << h + a + h + b << 1;
    QTest::newRow("blank lines, LF ends") << h + a + "\r\n\n" + b.chopped(2) + "\n" << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + h + a + b << 0;
    QTest::newRow("no header") << a + b << 0;
}

void tst_CallsFile::damagedLinesAreSkipped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, damaged);
    const CallsFile::Parsed parsed = CallsFile::parse(bytes);
    QCOMPARE(calls(parsed),
             (QList<CallsFile::Call> {line(u"2024-05-01T17:04:48"_qs, u"0401"_qs, u"Alice"_qs),
                                      line(u"2024-05-02T09:30:00"_qs, u"0402"_qs, u"Bob"_qs)}));
    QCOMPARE(parsed.damaged, damaged);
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
    const QByteArray old = Header + "2024-05-01,17:04:48,\"0401\",\"Alice\"\r\n";
    switch (obstacle) {
    case Obstacle::MissingDirectory:
        m_path = m_dir->filePath(u"gone/calls.csv"_qs);
        break;
    case Obstacle::ParentIsFile:
        m_path = m_dir->filePath(u"plain"_qs);
        QVERIFY(writeFile(m_path, old));
        m_path = m_dir->filePath(u"plain/calls.csv"_qs);
        break;
    case Obstacle::DirectoryInPlace:
        QVERIFY(QDir(m_dir->path()).mkpath(u"calls.csv/inside"_qs));
        break;
    case Obstacle::Fifo:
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
        limit.rlim_cur = rlim_t(old.size()) + 4;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    } else if (obstacle == Obstacle::ReadOnlyDirectory) {
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner));
    }
    const std::optional<QString> error =
            CallsFile(m_path).append(call(u"2024-05-02T09:30:00"_qs, u"0402"_qs));
    setrlimit(RLIMIT_FSIZE, &unlimited);

    QVERIFY(error);
    QVERIFY(!error->isEmpty());
    qInfo() << "told the user:" << *error;
    if (obstacle == Obstacle::ReadOnlyDirectory)
        QCOMPARE(fileBytes(m_path), old);
    if (obstacle == Obstacle::FileSizeLimit) {
        // What did fit is a cut line; the next append after the obstacle starts afresh.
        QVERIFY(fileBytes(m_path).startsWith(old));
        QCOMPARE(CallsFile(m_path).append(call(u"2024-05-03T10:00:00"_qs, u"0403"_qs)),
                 std::nullopt);
        CallsFile::Parsed parsed;
        QCOMPARE(CallsFile(m_path).read(parsed), std::nullopt);
        QCOMPARE(parsed.rows.size(), 2u);
        QCOMPARE(parsed.call(1).number, u"0403"_qs);
    }
}

QTEST_GUILESS_MAIN(tst_CallsFile)
#include "tst_callsfile.moc"
