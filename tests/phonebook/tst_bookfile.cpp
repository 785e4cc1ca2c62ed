/*
 * Checks the book file codec: BookFile::parse turns raw file bytes into name and number entries
 * plus a damaged flag, and BookFile::format turns entries back into quoted, comma-separated lines
 * ended by CRLF. The parse rows pin down quoting, bare quotes, truncation, and how each field's
 * encoding is chosen. The format rows check exact bytes and that parsing them gives the same
 * entries back. Further tests tie format to CsvField::append with quoting always on, and run a
 * seeded round trip of 5000 random entries through format and parse.
 */
#include <phonebook/bookfile.h>

#include <common/csvfield.h>

#include <QRandomGenerator>
#include <QTest>

using BookFile::Entry;
using Entries = QList<Entry>;

class tst_BookFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
    void formatSameAsFieldByField_data();
    void formatSameAsFieldByField();
    void manyEntriesInAndOutUnchanged();
};

// Each row gives the raw bytes, the entries parse must return in file order, and whether it must
// report the file as damaged.
void tst_BookFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<bool>("damaged");

    const Entries aliceBob {{u"alice"_qs, u"0401"_qs}, {u"bob"_qs, u"0402"_qs}};
    const Entries alice {{u"alice"_qs, u"0401"_qs}};

    QTest::newRow("plain lines") << QByteArray("\"alice\",\"0401\"\r\n\"bob\",\"0402\"\r\n")
                                 << aliceBob << false;
    QTest::newRow("no line end at the end")
            << QByteArray("\"alice\",\"0401\"\r\n\"bob\",\"0402\"") << aliceBob << false;
    QTest::newRow("bare line feeds")
            << QByteArray("\"alice\",\"0401\"\n\"bob\",\"0402\"\n") << aliceBob << false;
    QTest::newRow("unquoted fields, leading spaces skipped")
            << QByteArray("  alice,0401\r\n  \"bob\",  0402\r\n") << aliceBob << false;
    QTest::newRow("fields run across line ends")
            << QByteArray("\"alice\"\r\n\"0401\",\"bob\"\r\n\"0402\"\r\n") << aliceBob << false;
    QTest::newRow("spaces inside quotes kept")
            << QByteArray("\" al ice \",\" 04 01 \"\r\n")
            << Entries {{u" al ice "_qs, u" 04 01 "_qs}} << false;
    QTest::newRow("commas inside quotes") << QByteArray("\"Smith, Jo\",\"040,1\"\r\n")
                                          << Entries {{u"Smith, Jo"_qs, u"040,1"_qs}} << false;
    QTest::newRow("doubled quotes are one quote")
            << QByteArray("\"The \"\"Boss\"\"\",\"\"\"\"\r\n\"\"\"\",\",\"\r\n")
            << Entries {{u"The \"Boss\""_qs, u"\""_qs}, {u"\""_qs, u","_qs}} << false;
    // Older software wrote quotes as they were: a name typed with key 1 can end in one.
    QTest::newRow("bare quote inside a name") << QByteArray("\"say \"hi\",\"0401\"\r\n")
                                              << Entries {{u"say \"hi"_qs, u"0401"_qs}} << false;
    QTest::newRow("bare quote ending a name")
            << QByteArray("\"O\"\",\"1\"\r\n") << Entries {{u"O\""_qs, u"1"_qs}} << false;
    QTest::newRow("bare quotes in name and number")
            << QByteArray("\"say \"hi\"\",\"0\"1\"\r\n") << Entries {{u"say \"hi\""_qs, u"0\"1"_qs}}
            << false;
    QTest::newRow("doubled and bare lines mixed")
            << QByteArray("\"The \"\"Boss\"\"\",\"1\"\r\n\"O\"\",\"2\"\r\n\"Al\",\"3\"\r\n")
            << Entries {{u"The \"Boss\""_qs, u"1"_qs}, {u"O\""_qs, u"2"_qs}, {u"Al"_qs, u"3"_qs}}
            << false;
    // The stray text after the closing quote is dropped up to the comma, so the name stays "alice"
    // and the next line is unaffected.
    QTest::newRow("text between a closing quote and the comma dropped")
            << QByteArray("\"alice\" x,\"0401\"\r\n\"bob\",\"0402\"\r\n") << aliceBob << false;
    // An empty name drops its whole entry, number included, and the remaining entries close up
    // with no gap.
    QTest::newRow("empty name skipped with its number")
            << QByteArray("\"\",\"0400\"\r\n\"alice\",\"0401\"\r\n\"bob\",\"0402\"\r\n") << aliceBob
            << false;
    QTest::newRow("empty number kept")
            << QByteArray("\"alice\",\"\"\r\n") << Entries {{u"alice"_qs, QString()}} << false;
    // Truncation rows: a name with no number, or a name and comma with nothing after, is dropped
    // and sets damaged. A cut inside a quoted name does the same.
    QTest::newRow("cut after a name")
            << QByteArray("\"alice\",\"0401\"\r\n\"bob\"") << alice << true;
    QTest::newRow("cut after a name and its comma")
            << QByteArray("\"alice\",\"0401\"\r\n\"bob\",") << alice << true;
    // A cut inside a quoted number keeps the partial number "04" as bob's entry, and the file is
    // not reported as damaged.
    QTest::newRow("cut inside a quoted number keeps the entry")
            << QByteArray("\"alice\",\"0401\"\r\n\"bob\",\"04")
            << aliceBob.first(1) + Entries {{u"bob"_qs, u"04"_qs}} << false;
    QTest::newRow("cut inside a quoted name")
            << QByteArray("\"alice\",\"0401\"\r\n\"bo") << alice << true;
    QTest::newRow("empty file") << QByteArray() << Entries {} << false;
    // Trailing spaces after the last line end are read as the end of the file, not as a cut entry.
    QTest::newRow("only spaces and line ends after the last entry")
            << QByteArray("\"alice\",\"0401\"\r\n   ") << alice << false;
    QTest::newRow("UTF-8 bytes") << QByteArray("\"Caf\xc3\xa9 \xc2\xa3\",\"0401\"\r\n")
                                 << Entries {{u"Café £"_qs, u"0401"_qs}} << false;
    QTest::newRow("Latin-1 bytes") << QByteArray("\"Caf\xe9 \xa3\",\"0401\"\r\n")
                                   << Entries {{u"Café £"_qs, u"0401"_qs}} << false;
    // The encoding is chosen per field. The first name decodes as UTF-8, while the second line's
    // fields are read as Latin-1, so one file can mix both.
    QTest::newRow("each field in its own encoding")
            << QByteArray("\"M\xc3\xbcller\",\"1\"\r\n\"Bj\xf6rk\",\"2\xa0\"\r\n")
            << Entries {{u"Müller"_qs, u"1"_qs}, {u"Björk"_qs, u"2\u00a0"_qs}} << false;
    // The mark is skipped, so it does not become part of the first name.
    QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xef\xbb\xbf\"alice\",\"0401\"\r\n") << alice << false;
    // As an editor saves "Unicode" text: two bytes a character, after their order's mark.
    const QString unicode = u"\ufeff\"Zo\u00eb\",\"0401\"\r\n\"bob\",\"0402\"\r\n"_qs;
    const Entries zoeBob {{u"Zo\u00eb"_qs, u"0401"_qs}, {u"bob"_qs, u"0402"_qs}};
    // Each 16-bit code unit is split into its low and high byte, in both orders. The leading
    // U+FEFF becomes the byte order mark that parse must recognise either way round.
    QByteArray littleEndian, bigEndian;
    for (const QChar c : unicode) {
        littleEndian += char(c.unicode() & 0xff);
        littleEndian += char(c.unicode() >> 8);
        bigEndian += char(c.unicode() >> 8);
        bigEndian += char(c.unicode() & 0xff);
    }
    QTest::newRow("UTF-16, little-endian") << littleEndian << zoeBob << false;
    QTest::newRow("UTF-16, big-endian") << bigEndian << zoeBob << false;
}

void tst_BookFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Entries, entries);
    QFETCH(bool, damaged);

    // Both the entries and the damaged flag are compared, so a row fails if either one is wrong.
    const BookFile::Parsed parsed = BookFile::parse(bytes);
    QCOMPARE(parsed.entries, entries);
    QCOMPARE(parsed.damaged, damaged);
}

// Each row gives entries and the exact bytes format must write: every field quoted, quotes
// doubled, commas kept, text as UTF-8 and CRLF after each line.
void tst_BookFile::format_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no entries") << Entries {} << QByteArray();
    // The empty number is written as two quotes, so it reads back as an empty number rather than
    // as a cut entry.
    QTest::newRow("plain, in the order given")
            << Entries {{u"bob"_qs, u"0402"_qs}, {u"alice"_qs, u""_qs}}
            << QByteArray("\"bob\",\"0402\"\r\n\"alice\",\"\"\r\n");
    // The name is quote, quote, comma, quote. Doubling each quote and wrapping the field gives
    // five quotes, a comma and three quotes.
    QTest::newRow("quotes doubled, commas as they are")
            << Entries {{u"\"\",\""_qs, u"0\"1"_qs}}
            << QByteArray("\"\"\"\"\",\"\"\",\"0\"\"1\"\r\n");
    QTest::newRow("UTF-8") << Entries {{u"Émile £"_qs, u"0401"_qs}}
                           << QByteArray("\"\xc3\x89mile \xc2\xa3\",\"0401\"\r\n");
}

void tst_BookFile::format()
{
    QFETCH(Entries, entries);
    QFETCH(QByteArray, bytes);

    QCOMPARE(BookFile::format(entries), bytes);
    // Parsing the expected bytes must give back the same entries, so each row is also a round
    // trip.
    QCOMPARE(BookFile::parse(bytes).entries, entries);
}

// These names and numbers stress the UTF-8 conversion: separators, characters of two to four
// bytes, surrogate pairs, lone surrogates, controls and the NUL character.
void tst_BookFile::formatSameAsFieldByField_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");

    QTest::newRow("plain") << u"alice"_qs << u"0401"_qs;
    QTest::newRow("empty fields") << QString() << QString();
    QTest::newRow("quotes at the edges and doubled") << u"\"O\"\"Brien\""_qs << u"\""_qs;
    QTest::newRow("separators") << u"Smith, Jo;\r\nline"_qs << u",\n\r"_qs;
    QTest::newRow("Latin-1 and beyond") << u"Émile £ Øster ñ"_qs << u"٠١٢ 0401"_qs;
    QTest::newRow("three-byte characters beside quotes") << u"\"東京\"€\""_qs << u"€1"_qs;
    QTest::newRow("surrogate pair") << u"a😀b\"😀"_qs << u"😀"_qs;
    QTest::newRow("lone high surrogate before a quote")
            << QStringView(u"a\xd83d\"b").toString() << u"1"_qs;
    QTest::newRow("lone high surrogate at the end")
            << QStringView(u"ab\xd83d").toString() << QStringView(u"\xd83d").toString();
    QTest::newRow("lone low surrogate")
            << QStringView(u"\xde00x").toString() << QStringView(u"é\xde00").toString();
    QTest::newRow("high surrogates before a letter and a pair")
            << QStringView(u"\xd83d\u00e9\xd83d\xd83d\xde00").toString() << u"1"_qs;
    QTest::newRow("control and edge characters")
            << QStringView(u"\x01\x7f\x80\u00ff\u07ff\u0800\uffff").toString() << QString(QChar(0));
}

void tst_BookFile::formatSameAsFieldByField()
{
    QFETCH(QString, name);
    QFETCH(QString, number);

    // The file as it has always been written: each field converted on its own and quoted.
    QByteArray expected;
    // The expected text is three identical lines, each built by CsvField::append one field at a
    // time with quoting always on, so format must agree with it over repeated lines as well.
    for (int i = 0; i < 3; ++i) {
        CsvField::append(expected, name, CsvField::Quoting::Always);
        expected += ',';
        CsvField::append(expected, number, CsvField::Quoting::Always);
        expected += "\r\n";
    }
    // Index 0 is a decoy and index 1 is the tested pair. Format given the order list {1, 1, 1}
    // writes only index 1, three times, so it matches only if format follows the order list.
    const Entries entries {{u"x"_qs, u"1"_qs}, {name, number}};
    // Three equal entries with no order list must give the same bytes as the field-by-field build.
    QCOMPARE(BookFile::format(Entries(3, {name, number})), expected);
    // In slot order given apart from the slots, as the book writes its list.
    QCOMPARE(BookFile::format(entries, QList<int> {1, 1, 1}), expected);
}

void tst_BookFile::manyEntriesInAndOutUnchanged()
{
    // Everything the remote keypad can type, plus letters from beyond ASCII.
    const QString alphabet = u"abcXYZ 0189\"',£*#-Éé"_qs;
    // The fixed seed gives the same 5000 entries on every run, so a failure repeats.
    QRandomGenerator random(3);
    const auto text = [&](int minLength) {
        QString result;
        // Lengths run from minLength to minLength plus 15. Names get at least one character
        // because parse drops empty names, while numbers may be empty because parse keeps them.
        const int length = minLength + int(random.bounded(16));
        for (int i = 0; i < length; ++i)
            result += alphabet.at(random.bounded(alphabet.size()));
        return result;
    };
    Entries entries;
    for (int i = 0; i < 5000; ++i)
        entries.append({text(1), text(0)});

    const QByteArray bytes = BookFile::format(entries);
    // No alphabet character is a line end, so exactly one CRLF per entry shows format wrote one
    // line each.
    QCOMPARE(bytes.count("\r\n"), 5000);
    const BookFile::Parsed parsed = BookFile::parse(bytes);
    QVERIFY(!parsed.damaged);
    QCOMPARE(parsed.entries, entries);
    // Formatting the parsed entries must give identical bytes, so the format and parse round trip
    // is stable.
    QCOMPARE(BookFile::format(parsed.entries), bytes);
}

QTEST_GUILESS_MAIN(tst_BookFile)
#include "tst_bookfile.moc"
