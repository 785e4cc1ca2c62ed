/*
 * Feeds CsvReader hand-written exports in several column layouts, delimiters and encodings, and
 * checks the entries it keeps and the rows it skips. Both are compared as text built by the
 * entries and skipped helpers from readresulttext.h. read runs each row a second time, re-encoded
 * as UTF-16 with a byte order mark whenever the bytes are valid UTF-8, and expects the same
 * entries. Other tests bound the cost of a very wide header over short rows. They also check that
 * files with no usable name and number columns set error and find nothing.
 */
#include <contacts/csvreader.h>

#include "readresulttext.h"

#include <QStringEncoder>
#include <QTest>

// Contacts as CSV, in the columns mail programs and phones export, written out by hand here.
class tst_CsvReader : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void wideHeaderShortRowsStayCheap();
    void unusableFile_data();
    void unusableFile();
};

namespace { } // namespace

void tst_CsvReader::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries"); // name|number
    QTest::addColumn<QStringList>("skipped"); // where: why

    QTest::newRow("desktop mail program, Windows code page, a note over two lines")
            << QByteArray("\"First Name\",\"Middle Name\",\"Last Name\",\"Title\",\"Suffix\","
                          "\"Notes\",\"E-mail Address\",\"Primary Phone\",\"Home Phone\","
                          "\"Home Phone 2\",\"Mobile Phone\",\"Pager\",\"Home Fax\",\"Company\","
                          "\"Business Phone\",\"Business Phone 2\",\"Business Fax\"\r\n"
                          "\"Anna\",\"\",\"Gr\xf6\xdf"
                          "e\",\"Dr.\",\"\",\"Met at the fair,\r\nask for Anna\","
                          "\"anna@example.com\",\"\",\"+49 89 555 12\",\"\",\"0171 5550123\",\"\","
                          "\"\",\"Contoso\",\"+49 89 12345-0\",\"\",\"+49 89 12345-99\"\r\n"
                          "\"Ben\",\"\",\"Okafor\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
                          "\"\",\"\",\"\",\"\",\"\"\r\n"
                          "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
                          "\"Acme Taxis\",\"040 555 0123\",\"\",\"\"\r\n")
            << QStringList {u"Anna Größe (home)|+498955512"_qs,
                            u"Anna Größe (mobile)|01715550123"_qs,
                            u"Anna Größe (work)|+4989123450"_qs, u"Acme Taxis|0405550123"_qs}
            << QStringList {u"line 2: a fax number"_qs, u"line 4: no phone number"_qs};
    // Lines end in bare LF and nothing is quoted. The " ::: " splits one cell into two numbers
    // that share the mobile label, numbered mobile 2, and the leading "* " of a label is dropped.
    // Pizza Roma, with a single number, keeps its bare name, as every one-number contact in these
    // rows does.
    QTest::newRow("web mail, current columns, several numbers in one cell")
            << QByteArray("First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle "
                          "Name,Phonetic Last Name,Name Prefix,Name Suffix,Nickname,File As,"
                          "Organization Name,Organization Title,Organization Department,Birthday,"
                          "Notes,Photo,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
                          "Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\n"
                          "Jo,,Smith,,,,,,,,,,,,,,* myContacts,* Home,jo@example.com,* Mobile,"
                          "+1 415-555-0134 ::: +1 415-555-0135,Work,+1 (415) 555-0199\n"
                          ",,,,,,,,,,Pizza Roma,,,,,,* myContacts,,,Main,040 555 0100,,\n")
            << QStringList {u"Jo Smith (mobile)|+14155550134"_qs,
                            u"Jo Smith (mobile 2)|+14155550135"_qs,
                            u"Jo Smith (work)|+14155550199"_qs, u"Pizza Roma|0405550100"_qs}
            << QStringList();
    // The full Name column is used as it stands, and Phone 1 - Type plays the part of the label
    // column.
    QTest::newRow("web mail, older columns with a full name and types")
            << QByteArray("Name,Given Name,Additional Name,Family Name,Yomi Name,Group Membership,"
                          "E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value\r\n"
                          "Maria Rossi,Maria,,Rossi,,* My Contacts,,,Mobile,+39 340 555 0101\r\n")
            << QStringList {u"Maria Rossi|+393405550101"_qs} << QStringList();
    // Display Name wins over first and last name and keeps its comma and parentheses, with the
    // label appended after them.
    QTest::newRow("mail client address book: display name, work, home and mobile")
            << QByteArray("First Name,Last Name,Display Name,Nickname,Primary Email,"
                          "Secondary Email,Screen Name,Work Phone,Home Phone,Fax Number,"
                          "Pager Number,Mobile Number,Home Address\r\n"
                          "Jo,Smith,\"Smith, Jo (Sales)\",,jo@example.com,,,030 1234-5,030 987,,,"
                          "0151 234,\"Main St 1\"\r\n")
            << QStringList {u"Smith, Jo (Sales) (work)|03012345"_qs,
                            u"Smith, Jo (Sales) (home)|030987"_qs,
                            u"Smith, Jo (Sales) (mobile)|0151234"_qs}
            << QStringList();
    // The semicolon is found as the delimiter, so the unquoted comma stays in the name. The quoted
    // "Doe; Jane" keeps its semicolon, and the slash leaves the number.
    QTest::newRow("spreadsheet with semicolons, comma in a name")
            << QByteArray("Name;Phone;Email\r\nM\xc3\xbcller, Hans;+49 30 1234567;\r\n"
                          "\"Doe; Jane\";030/555;jane@example.com\r\n")
            << QStringList {u"Müller, Hans|+49301234567"_qs, u"Doe; Jane|030555"_qs}
            << QStringList();
    // The UTF-8 byte order mark is dropped before the header, so the first column still reads as
    // Name, and tab is found as the delimiter.
    QTest::newRow("tab separated, UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBFName\tMobile\nAlice\t0401\n")
            << QStringList {u"Alice|0401"_qs} << QStringList();
    QTest::newRow("no header: names and numbers")
            << QByteArray("Alice,0401 555\nBob,0402\n\n  \nCarla\n")
            << QStringList {u"Alice|0401555"_qs, u"Bob|0402"_qs}
            << QStringList {u"line 5: no phone number"_qs};
    QTest::newRow("rows that cannot be used, line numbers past a line break in a field")
            << QByteArray("Name,Phone,Notes\r\n"
                          ",0401,\r\n"
                          "Reception,ask at the desk,\"two\r\nlines\"\r\n"
                          "Short Row\r\n"
                          "\"Line\r\nBreak\",0402,\r\n"
                          "Duplicate,0403,\r\n"
                          "Last,0404,\"never closed\r\n")
            << QStringList {u"Line Break|0402"_qs, u"Duplicate|0403"_qs}
            << QStringList {u"line 2: no name"_qs, u"line 3: not a phone number"_qs,
                            u"line 5: no phone number"_qs, u"line 9: cut off"_qs};
    // Columns named Phone and Phone 2 give the labels phone and phone 2, and the Fax column is
    // left out with one report.
    QTest::newRow("plain numbered phone columns")
            << QByteArray("Name,Phone,Phone 2,Fax\nAl,1,2,3\n")
            << QStringList {u"Al (phone)|1"_qs, u"Al (phone 2)|2"_qs}
            << QStringList {u"line 2: a fax number"_qs};
    // Header cells holding a tab, a quoted CRLF and a control character are still taken as number
    // columns, and the labels come out lower case as shown.
    QTest::newRow("labels with line breaks and control characters")
            << QByteArray("Name,\"Work\tPhone\",\"Home\r\nPhone\x01\"\nAnn,1,2\n")
            << QStringList {u"Ann (work)|1"_qs, u"Ann (home phone)|2"_qs} << QStringList();
    // A quote in the middle of an unquoted field stays as written, and the space after the closing
    // quote of "0401" does not spoil the number.
    QTest::newRow("quotes in the middle of fields kept as written")
            << QByteArray("Name,Phone\nBob \"the builder\",\"0401\" \n")
            << QStringList {u"Bob \"the builder\"|0401"_qs} << QStringList {};
}

void tst_CsvReader::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, skipped);

    // A usable file leaves error empty even when some rows are skipped.
    const Contacts::ReadResult result = CsvReader::read(file);
    QCOMPARE(result.error, QString());
    QCOMPARE(::entries(result), entries);
    QCOMPARE(::skipped(result), skipped);

    // A mail program's "Unicode" export is UTF-16 with a byte order mark.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // Only rows whose bytes are valid UTF-8 are re-encoded. The code-page bytes of the first row
    // would turn into replacement characters, and its expected names would no longer match.
    if (QString::fromUtf8(file).toUtf8() == file)
        QCOMPARE(::entries(CsvReader::read(QByteArray(utf16.encode(QString::fromUtf8(file))))),
                 entries);
}

// A header of 100,000 number columns over 100,000 rows of two fields: each row costs what it
// holds, not what the header names.
void tst_CsvReader::wideHeaderShortRowsStayCheap()
{
    // One Name column and 100,000 Phone columns, followed by 100,000 rows that fill only the first
    // two.
    QByteArray file = "Name" + QByteArray(",Phone").repeated(100000) + "\n";
    file += QByteArray("A,1\n").repeated(100000);
    const Contacts::ReadResult result = CsvReader::read(file);
    // Every row is kept even though all share the name A and number 1, and with one number each
    // the name stays bare.
    QCOMPARE(result.found.size(), 100000);
    QVERIFY(result.skipped.isEmpty());
    QCOMPARE(result.found.last().entry, (BookFile::Entry {u"A"_qs, u"1"_qs}));
}

void tst_CsvReader::unusableFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n");
    QTest::newRow("no number column") << QByteArray("Name,E-mail Address\nAlice,a@example.com\n");
    QTest::newRow("no name column") << QByteArray("E-mail,Mobile Phone\na@example.com,0401\n");
    QTest::newRow("first line never ends its quote") << QByteArray("\"Name,Phone\nAlice,0401\n");
    // A vCard has no recognisable columns, so CsvReader must refuse it rather than guess a name
    // and number.
    QTest::newRow("a vCard") << QByteArray("BEGIN:VCARD\r\nFN:Alice\r\nTEL:0401\r\nEND:VCARD\r\n");
}

void tst_CsvReader::unusableFile()
{
    QFETCH(QByteArray, file);
    const Contacts::ReadResult result = CsvReader::read(file);
    // An unusable file sets error and yields no entries at all.
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.found.isEmpty());
}

QTEST_GUILESS_MAIN(tst_CsvReader)
#include "tst_csvreader.moc"
