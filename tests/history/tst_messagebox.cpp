/*
 * Tests how MessageBox tracks the voice messages kept in a "messages" folder inside a temporary
 * directory. Each test first writes real message files through MessageFile or hand-built WAV
 * bytes. It then builds a MessageBox over the folder and calls added, played, remove or exportTo.
 * Most tests then build a second MessageBox over the same folder to check what the first one left
 * on disk, such as the "heard" list. The data-driven tests feed headers that are odd, cut short or
 * not WAV at all to the static seconds().
 */
#include <history/messagebox.h>
#include <voice/messagefile.h>

#include "../testfiles.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// The messages beside calls.csv: their lengths read from the WAV header alone, which are
// unheard across restarts, deletion that keeps the call's line, and export.
class tst_MessageBox : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void lengthFromTheHeader_data();
    void lengthFromTheHeader();
    void unheardUntilPlayedAcrossRestarts();
    void heardListDropsFilesGone();
    void deleteRemovesOnlyTheFileAndIsRemembered();
    void exportWritesAnIdenticalCopy();
    void namesOutsideTheFolderAreRefused_data();
    void namesOutsideTheFolderAreRefused();

private:
    QString folder() const { return m_dir.filePath(u"messages"_qs); }
    // A message as the answering machine keeps it, seconds long, its samples holding 16s.
    QString keep(const QString &name, int seconds = 2);

    // The temporary directory lasts for the whole test object. So calls.csv, made.wav and copy.wav
    // sit one level above the messages folder and are not cleared between tests.
    QTemporaryDir m_dir;
};

void tst_MessageBox::init()
{
    QVERIFY(m_dir.isValid());
    // init runs before every test function. Emptying the folder also drops the "heard" file, so
    // one test's played or deleted state never reaches the next.
    QDir(folder()).removeRecursively();
    QVERIFY(QDir().mkpath(folder()));
}

QString tst_MessageBox::keep(const QString &name, int seconds)
{
    const QString path = QDir(folder()).filePath(name);
    MessageFile file;
    QString error;
    if (!file.open(path, &error))
        qFatal("%s", qPrintable(error));
    const QByteArray samples(seconds * MessageFile::SampleRate, '\x10');
    // A message that cannot be written stops the whole run, since every later check would be about
    // a file that is not there.
    if (!file.append(samples, &error) || !file.finish(&error))
        qFatal("%s", qPrintable(error));
    return path;
}

void tst_MessageBox::lengthFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("seconds"); // -1: none

    // Builds a RIFF file whose fmt chunk declares 8000 bytes per second. The data chunk claims
    // dataSize bytes but is followed by only `present` bytes, so a header can be made to overstate
    // the data.
    const auto wav = [](const QByteArray &chunksBeforeData, quint32 dataSize, int present) {
        QByteArray fmt("fmt ");
        const auto le32 = [](quint32 v) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(v, bytes.data());
            return bytes;
        };
        fmt += le32(16) + QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000)
                + QByteArray("\x01\x00\x08\x00", 4);
        QByteArray body = "WAVE" + fmt + chunksBeforeData + "data" + le32(dataSize)
                + QByteArray(present, '\x80');
        return "RIFF" + le32(quint32(body.size())) + body;
    };
    QTest::newRow("65 s") << wav({}, 65 * 8000, 65 * 8000) << 65;
    // 7999 bytes at 8000 per second is under one second, and the length rounds down to 0.
    QTest::newRow("part of a second") << wav({}, 7999, 7999) << 0;
    // A chunk of odd size is padded to an even one before the next.
    const QByteArray oddChunk = "LIST" + QByteArray::fromHex("03000000") + "abc" + '\0';
    // The reader must skip the 3-byte LIST chunk plus its pad byte to reach data. 24000 / 8000
    // gives 3.
    QTest::newRow("other chunk first") << wav(oddChunk, 3 * 8000, 3 * 8000) << 3;
    // Cut by a crash after the header counted more than was written.
    QTest::newRow("header counts more than is there") << wav({}, 10 * 8000, 4 * 8000) << 4;
    QTest::newRow("no WAV") << QByteArray("date,time\r\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void tst_MessageBox::lengthFromTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, seconds);
    // seconds() is static and takes any path, so this file sits outside the messages folder.
    const QString path = m_dir.filePath(u"made.wav"_qs);
    QVERIFY(writeFile(path, bytes));
    QCOMPARE(MessageBox::seconds(path).value_or(-1), seconds);
}

void tst_MessageBox::unheardUntilPlayedAcrossRestarts()
{
    keep(u"2026-01-02_090000_0401234567.wav"_qs, 3);
    QCOMPARE(MessageBox::seconds(QDir(folder()).filePath(u"2026-01-02_090000_0401234567.wav"_qs))
                     .value_or(-1),
             3);
    {
        MessageBox box(folder());
        QSignalSpy changed(&box, &MessageBox::changed);
        QVERIFY(changed.isValid());
        // A file already in the folder when the box is built counts as unheard.
        QCOMPARE(box.unheardCount(), 1);
        keep(u"2026-01-02_100000_-.wav"_qs);
        // A file written after construction only counts once added() reports it.
        box.added(u"2026-01-02_100000_-.wav"_qs);
        QCOMPARE(box.unheardCount(), 2);
        QCOMPARE(MessageBox::unheardText(box.unheardCount()), u"2 unheard messages"_qs);
        box.played(u"2026-01-02_100000_-.wav"_qs);
        QCOMPARE(box.unheardCount(), 1);
        QCOMPARE(box.state(u"2026-01-02_100000_-.wav"_qs), MessageBox::State::Heard);
        // Two signals so far: one from added and one from the first played.
        QCOMPARE(changed.size(), 2);
        // Played again: nothing changes.
        box.played(u"2026-01-02_100000_-.wav"_qs);
        QCOMPARE(changed.size(), 2);
    }
    // A new box built after the first is destroyed must find the heard state in the folder.
    MessageBox restarted(folder());
    QCOMPARE(restarted.unheardCount(), 1);
    QCOMPARE(restarted.state(u"2026-01-02_090000_0401234567.wav"_qs), MessageBox::State::Unheard);
    QCOMPARE(restarted.state(u"2026-01-02_100000_-.wav"_qs), MessageBox::State::Heard);
    QCOMPARE(MessageBox::unheardText(1), u"1 unheard message"_qs);
    QCOMPARE(MessageBox::unheardText(0), QString());
}

void tst_MessageBox::heardListDropsFilesGone()
{
    const QString gone = keep(u"2026-01-02_090000_1.wav"_qs);
    keep(u"2026-01-02_100000_2.wav"_qs);
    {
        MessageBox box(folder());
        box.played(u"2026-01-02_090000_1.wav"_qs);
        box.played(u"2026-01-02_100000_2.wav"_qs);
    }
    const QString heard = QDir(folder()).filePath(u"heard"_qs);
    // Played names are written one per line, in the order they were played.
    QCOMPARE(fileBytes(heard), QByteArray("2026-01-02_090000_1.wav\n2026-01-02_100000_2.wav\n"));
    QVERIFY(QFile::remove(gone));
    MessageBox restarted(folder());
    QCOMPARE(restarted.unheardCount(), 0);
    // Building a box drops names whose files are gone and rewrites the heard file.
    QCOMPARE(fileBytes(heard), QByteArray("2026-01-02_100000_2.wav\n"));
    // Kept again under the same name, it is a new message.
    keep(u"2026-01-02_090000_1.wav"_qs);
    restarted.added(u"2026-01-02_090000_1.wav"_qs);
    QCOMPARE(restarted.unheardCount(), 1);
}

void tst_MessageBox::deleteRemovesOnlyTheFileAndIsRemembered()
{
    const QString path = keep(u"2026-01-02_090000_1.wav"_qs);
    keep(u"2026-01-02_100000_2.wav"_qs);
    {
        MessageBox box(folder());
        QCOMPARE(box.unheardCount(), 2);
        // remove returns no value on success and an error text on failure.
        const std::optional<QString> error = box.remove(u"2026-01-02_090000_1.wav"_qs);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(box.unheardCount(), 1);
        QCOMPARE(box.state(u"2026-01-02_090000_1.wav"_qs), MessageBox::State::Deleted);
        // Deleted twice: the file is not there to go.
        QVERIFY(box.remove(u"2026-01-02_090000_1.wav"_qs).has_value());
    }
    // Removed behind the box's back, not through remove().
    QVERIFY(QFile::remove(QDir(folder()).filePath(u"2026-01-02_100000_2.wav"_qs)));
    MessageBox restarted(folder());
    QCOMPARE(restarted.state(u"2026-01-02_090000_1.wav"_qs), MessageBox::State::Deleted);
    // Gone without Delete: missing, not deleted.
    QCOMPARE(restarted.state(u"2026-01-02_100000_2.wav"_qs), MessageBox::State::Missing);
    QCOMPARE(restarted.unheardCount(), 0);
}

void tst_MessageBox::exportWritesAnIdenticalCopy()
{
    const QString path = keep(u"2026-01-02_090000_1.wav"_qs);
    MessageBox box(folder());
    const QString copy = m_dir.filePath(u"copy.wav"_qs);
    // The target holds other bytes first, so the export must replace them entirely.
    QVERIFY(writeFile(copy, "older"));
    const std::optional<QString> error = box.exportTo(u"2026-01-02_090000_1.wav"_qs, copy);
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    QCOMPARE(fileBytes(copy), fileBytes(path));
    // This keeps the comparison from passing on two empty files.
    QVERIFY(fileBytes(copy).size() > 2 * MessageFile::SampleRate);
    QVERIFY(box.exportTo(u"2026-01-02_090000_1.wav"_qs, m_dir.filePath(u"no/such/dir/x.wav"_qs))
                    .has_value());
    // Exporting a message does not mark it heard.
    QCOMPARE(box.state(u"2026-01-02_090000_1.wav"_qs), MessageBox::State::Unheard);
}

void tst_MessageBox::namesOutsideTheFolderAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << u"../calls.csv"_qs;
    // An absolute path that points straight at calls.csv in the temporary directory.
    QTest::newRow("absolute") << m_dir.filePath(u"calls.csv"_qs);
    QTest::newRow("dot dot") << u".."_qs;
    QTest::newRow("backslash") << u"..\\calls.csv"_qs;
}

void tst_MessageBox::namesOutsideTheFolderAreRefused()
{
    // calls.csv names the file of a message; a damaged or forged line must not make Delete
    // remove another file.
    QFETCH(QString, name);
    const QString calls = m_dir.filePath(u"calls.csv"_qs);
    QVERIFY(writeFile(calls, "date,time\r\n"));
    MessageBox box(folder());
    QCOMPARE(box.state(name), MessageBox::State::Missing);
    QVERIFY(box.remove(name).has_value());
    QVERIFY(box.exportTo(name, m_dir.filePath(u"out.wav"_qs)).has_value());
    // None of the refused names reached calls.csv, which still exists after both remove and
    // exportTo.
    QVERIFY(QFile::exists(calls));
}

QTEST_GUILESS_MAIN(tst_MessageBox)
#include "tst_messagebox.moc"
