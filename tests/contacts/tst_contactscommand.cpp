#include <contacts/contactfile.h>
#include <contacts/contactscommand.h>
#include <contacts/importplan.h>
#include <phonebook/phonebook.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

// --import and --export as the command line runs them, on files in a folder of their own.
class tst_ContactsCommand : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void importCreatesTheBookAndSaysWhat();
    void importingTwiceAddsNothing();
    void importCleansWhatTheBookCannotHold();
    void failuresLeaveTheBookAsItWas_data();
    void failuresLeaveTheBookAsItWas();
    void exportWritesTheBook_data();
    void exportWritesTheBook();
    void exportFailures_data();
    void exportFailures();

private:
    int run(ContactsCommand::Action action, const QString &file);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray bytes(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_out;
    QString m_err;
};

static const QByteArray Cards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe\r\nTEL;TYPE=CELL:0401\r\n"
        "TEL;TYPE=HOME:0402\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Al\r\nTEL:+39 040 555\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nEND:VCARD\r\n");

void tst_ContactsCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_out.clear();
    m_err.clear();
}

int tst_ContactsCommand::run(ContactsCommand::Action action, const QString &file)
{
    m_out.clear();
    m_err.clear();
    QTextStream out(&m_out);
    QTextStream err(&m_err);
    return ContactsCommand::run(action, file, path(u"PBook.KDX"_qs), out, err);
}

void tst_ContactsCommand::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray tst_ContactsCommand::bytes(const QString &name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void tst_ContactsCommand::importCreatesTheBookAndSaysWhat()
{
    write(u"cards.vcf"_qs, Cards);
    QCOMPARE(run(ContactsCommand::Action::Import, path(u"cards.vcf"_qs)), 0);
    QCOMPARE(bytes(u"PBook.KDX"_qs),
             QByteArray("\"Al\",\"+39040555\"\r\n\"Zoe (home)\",\"0402\"\r\n"
                        "\"Zoe (mobile)\",\"0401\"\r\n"));
    const QStringList lines = m_out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], u"added card 1 (line 1) \"Zoe (mobile)\": 0401"_qs);
    QCOMPARE(lines[3], u"left out card 3 (line 12) \"Nobody\": no phone number"_qs);
    QVERIFY2(lines[4].endsWith(u"cards.vcf: added 3 entries, left out 1: no phone number (1); "_qs
                               + path(u"PBook.KDX"_qs) + u" holds 3 entries now."_qs),
             qPrintable(lines[4]));
    QCOMPARE(m_err, QString());
}

void tst_ContactsCommand::importingTwiceAddsNothing()
{
    write(u"PBook.KDX"_qs, "\"Zoe (mobile)\",\"0401\"\r\n");
    write(u"cards.vcf"_qs, Cards + Cards);
    QCOMPARE(run(ContactsCommand::Action::Import, path(u"cards.vcf"_qs)), 0);
    QVERIFY2(m_out.contains(u"added 2 entries, left out 6: no phone number (2), already in the "
                            "phone book (2), given twice in the file (2);"_qs),
             qPrintable(m_out));
    const QByteArray once = bytes(u"PBook.KDX"_qs);
    QCOMPARE(once.count('\n'), 3);

    QCOMPARE(run(ContactsCommand::Action::Import, path(u"cards.vcf"_qs)), 0);
    QVERIFY2(m_out.contains(u"added 0 entries"_qs), qPrintable(m_out));
    QCOMPARE(bytes(u"PBook.KDX"_qs), once);
}

void tst_ContactsCommand::importCleansWhatTheBookCannotHold()
{
    write(u"people.csv"_qs,
          "Name,Phone\r\n\"Anna\r\n\"\"Quoted\"\"\tBerta\",\"0401\r\n\"\r\n"
          "\"\x1b[31mRed\x7f\",\"(040) 555-01\"\r\n");
    QCOMPARE(run(ContactsCommand::Action::Import, path(u"people.csv"_qs)), 0);
    QCOMPARE(bytes(u"PBook.KDX"_qs),
             QByteArray("\"[31mRed\",\"04055501\"\r\n\"Anna \"\"Quoted\"\" Berta\",\"0401\"\r\n"));

    PhoneBook book(path(u"PBook.KDX"_qs));
    book.LoadBook();
    QCOMPARE(book.rowCount(), 2);
    QCOMPARE(book.listedEntries().last(),
             (BookFile::Entry {u"Anna \"Quoted\" Berta"_qs, u"0401"_qs}));
}

void tst_ContactsCommand::failuresLeaveTheBookAsItWas_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("bookPath"); // relative to the folder
    QTest::addColumn<QString>("said");
    QTest::newRow("no such file") << u"missing.vcf"_qs << u"PBook.KDX"_qs << u"missing.vcf"_qs;
    QTest::newRow("a folder") << u"folder.vcf"_qs << u"PBook.KDX"_qs << u"folder"_qs;
    QTest::newRow("no contacts in it") << u"notes.csv"_qs << u"PBook.KDX"_qs << u"column"_qs;
    QTest::newRow("the book cannot be read") << u"cards.vcf"_qs << u"folder"_qs << u"folder"_qs;
    QTest::newRow("the book cannot be written")
            << u"cards.vcf"_qs << u"plain/PBook.KDX"_qs << u"plain"_qs;
}

void tst_ContactsCommand::failuresLeaveTheBookAsItWas()
{
    QFETCH(QString, file);
    QFETCH(QString, bookPath);
    QFETCH(QString, said);
    write(u"cards.vcf"_qs, Cards);
    write(u"notes.csv"_qs, "Title,Text\r\nShopping,milk\r\n");
    write(u"plain"_qs, "a file, not a folder");
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_qs));
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.vcf"_qs));
    const QByteArray book("\"Old\",\"1\"\r\n");
    write(u"PBook.KDX"_qs, book);

    QTextStream out(&m_out);
    QTextStream err(&m_err);
    QCOMPARE(ContactsCommand::run(ContactsCommand::Action::Import, path(file), path(bookPath), out,
                                  err),
             1);
    QVERIFY2(m_err.contains(said), qPrintable(m_err));
    QVERIFY2(m_err.startsWith(u"varnel: "_qs), qPrintable(m_err));
    QVERIFY2(!m_out.contains(u"added"_qs), qPrintable(m_out)); // nothing claimed that failed
    QCOMPARE(bytes(u"PBook.KDX"_qs), book);
    QCOMPARE(bytes(u"plain"_qs), QByteArray("a file, not a folder"));
    QCOMPARE(QDir(path(u"folder"_qs)).isEmpty(), true);
}

void tst_ContactsCommand::exportWritesTheBook_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("vCard") << u"out.vcf"_qs
                           << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\n"
                                         "TEL;VALUE=uri:tel:+39040\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zoe\\, Z\r\n"
                                         "TEL;VALUE=text:0401 555\r\nEND:VCARD\r\n");
    QTest::newRow("CSV, upper-case extension")
            << u"OUT.CSV"_qs << QByteArray("Name,Phone\r\nAl,+39040\r\n\"Zoe, Z\",0401 555\r\n");
}

void tst_ContactsCommand::exportWritesTheBook()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    write(u"PBook.KDX"_qs, "\"Zoe, Z\",\"0401 555\"\r\n\"Al\",\"+39040\"\r\n");
    write(file, "old contents");
    QCOMPARE(run(ContactsCommand::Action::Export, path(file)), 0);
    QCOMPARE(bytes(file), expected);
    QVERIFY2(m_out.contains(u"Exported 2 entries"_qs), qPrintable(m_out));
    QCOMPARE(bytes(u"PBook.KDX"_qs),
             QByteArray("\"Zoe, Z\",\"0401 555\"\r\n\"Al\",\"+39040\"\r\n"));
}

void tst_ContactsCommand::exportFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    QTest::newRow("unknown kind") << u"out.txt"_qs << u".vcf"_qs;
    QTest::newRow("folder missing") << u"nowhere/out.vcf"_qs << u"nowhere"_qs;
    QTest::newRow("a folder in the way") << u"folder.csv"_qs << u"folder.csv"_qs;
}

void tst_ContactsCommand::exportFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, said);
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.csv"_qs));
    QCOMPARE(run(ContactsCommand::Action::Export, path(file)), 1);
    QVERIFY2(m_err.contains(said), qPrintable(m_err));
    // Exporting never creates the book.
    QVERIFY(!QFile::exists(path(u"PBook.KDX"_qs)));
}

QTEST_GUILESS_MAIN(tst_ContactsCommand)
#include "tst_contactscommand.moc"
