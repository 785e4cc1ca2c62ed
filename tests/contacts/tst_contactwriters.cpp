/*
 * Checks the exact bytes VCardWriter and CsvWriter produce, and that VCardReader and CsvReader
 * turn those bytes back into the same entries. Each test builds a list of BookFile::Entry (name,
 * number) and writes it with one writer. It then either compares the bytes with fixed text or
 * feeds them to the matching reader, using entriesOf to reduce the result to a plain list. The
 * grouping test shows that entries sharing a base name and a known parenthesised label become one
 * card, even when not adjacent. Entries with an unknown or lone label stay separate cards under
 * their full name.
 */
#include <contacts/csvreader.h>
#include <contacts/csvwriter.h>
#include <contacts/vcardreader.h>
#include <contacts/vcardwriter.h>

#include <QTest>

using Entries = QList<BookFile::Entry>;

// What Export writes, and that Import reads it back as the same entries.
class tst_ContactWriters : public QObject
{
    Q_OBJECT
private slots:
    void vCardIsVersion4();
    void csvIsRfc4180();
    void roundTrip_data();
    void roundTrip();
    void vCardGathersAContactsNumbers();
};

namespace {

// Keeps only the entry of each Found, in the reader's order, so a read result compares directly
// with the Entries that were written.
Entries entriesOf(const Contacts::ReadResult &result)
{
    Entries entries;
    for (const Contacts::Found &found : result.found)
        entries.append(found.entry);
    return entries;
}

} // namespace

void tst_ContactWriters::vCardIsVersion4()
{
    // A number of only "+" and digits goes out as a tel: URI, while one with commas or letters
    // such as p goes out as text. In text, the commas are backslash-escaped like the comma,
    // semicolon and backslash in FN.
    const QByteArray written = VCardWriter::write(
            {{u"Smith, Jo; \\ Sales"_qs, u"+390405550199"_qs}, {u"Desk"_qs, u"0401,,22p3"_qs}});
    QCOMPARE(written,
             QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Smith\\, Jo\\; \\\\ Sales\r\n"
                        "TEL;VALUE=uri:tel:+390405550199\r\nEND:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Desk\r\n"
                        "TEL;VALUE=text:0401\\,\\,22p3\r\nEND:VCARD\r\n"));

    // Lines are folded at 75 octets, never inside a character.
    const QString longName = QString(60, u'é');
    // Sixty é are 120 UTF-8 bytes, so the FN line is well over 75 octets and must fold at least
    // once.
    const QByteArray folded = VCardWriter::write({{longName, u"1"_qs}});
    for (const QByteArray &line : folded.split('\n')) {
        // Splitting on LF leaves the CR on each piece, hence 76, and the piece after the last LF
        // is empty.
        QVERIFY2(line.size() <= 76, line.constData()); // 75 and the CR
        // A fold between the two bytes of an é would leave invalid UTF-8, which would not survive
        // the decode and re-encode unchanged.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
    }
    QVERIFY(folded.contains("\r\n "));
}

void tst_ContactWriters::csvIsRfc4180()
{
    // The header always comes first and records end in CRLF. A field with a comma, quote or line
    // break is quoted with inner quotes doubled, and the LF inside the third name stays bare. An
    // empty number leaves an empty last field.
    QCOMPARE(CsvWriter::write({{u"Plain"_qs, u"0401"_qs},
                               {u"Smith, Jo \"JJ\""_qs, u"+39040"_qs},
                               {u"Line\nBreak"_qs, QString()}}),
             QByteArray("Name,Phone\r\nPlain,0401\r\n\"Smith, Jo \"\"JJ\"\"\",+39040\r\n"
                        "\"Line\nBreak\",\r\n"));
}

void tst_ContactWriters::roundTrip_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::newRow("plain") << Entries {{u"Alice"_qs, u"0401"_qs}, {u"Bob"_qs, u"+3940"_qs}};
    // Covers vCard escaping (comma, semicolon, backslash) and CSV quoting in one name, and a
    // number with * and # that is not a plain tel: URI.
    QTest::newRow("what escapes and quotes are for") << Entries {
            {u"Smith, Jo; \"JJ\" \\ Sales"_qs, u"0401"_qs}, {u"Ana (mobile)"_qs, u"*86#"_qs}};
    // Commas, p and w force the text form of TEL, so its escaped commas must unescape back to the
    // same pauses.
    QTest::newRow("pauses and commas in numbers") << Entries {{u"Desk"_qs, u"0401,,22p3w4"_qs}};
    // Multi-byte characters make the first name fold across several lines, and 200 ASCII
    // characters fold without any multi-byte boundary.
    QTest::newRow("long names in many scripts") << Entries {
            {QString(60, u'é') + u" Νίκη 李伟 ☎"_qs, u"1"_qs}, {QString(200, u'x'), u"2"_qs}};
    // Every name is distinct, so no two entries are gathered into one card and the count of cards
    // equals the count of entries.
    QTest::newRow("a thousand") << [] {
        Entries many;
        for (int i = 0; i < 1000; ++i)
            many.append({u"Person %1"_qs.arg(i), u"+39040%1"_qs.arg(i)});
        return many;
    }();
}

void tst_ContactWriters::roundTrip()
{
    QFETCH(Entries, entries);
    // Both formats must read back every entry, in the written order, with nothing skipped.
    const Contacts::ReadResult vcard = VCardReader::read(VCardWriter::write(entries));
    QVERIFY(vcard.skipped.isEmpty());
    QCOMPARE(entriesOf(vcard), entries);
    const Contacts::ReadResult csv = CsvReader::read(CsvWriter::write(entries));
    QVERIFY(csv.skipped.isEmpty());
    QCOMPARE(entriesOf(csv), entries);
}

// The entries import made of one contact's numbers are one card again, each number typed by
// its label, and import reads that card back as the same entries.
void tst_ContactWriters::vCardGathersAContactsNumbers()
{
    const Entries entries {
            {u"Dora (mobile)"_qs, u"0401"_qs}, {u"Bob"_qs, u"1"_qs},
            {u"Dora (work)"_qs, u"0402"_qs},   {u"Dora (home mobile)"_qs, u"0403"_qs},
            {u"Smith (plumber)"_qs, u"5"_qs},  {u"Al (phone)"_qs, u"6"_qs},
            {u"Al (phone 2)"_qs, u"7,214"_qs}, {u"Eve (work)"_qs, u"8"_qs}};
    const QByteArray written = VCardWriter::write(entries);
    // The labels mobile, work and home mobile become TYPE cell, work and the quoted list
    // "home,cell", and FN drops the label. Al's plain phone numbers get no TYPE, and his 7,214
    // still goes out as text.
    QCOMPARE(written,
             QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dora\r\n"
                        "TEL;VALUE=uri;TYPE=cell:tel:0401\r\n"
                        "TEL;VALUE=uri;TYPE=work:tel:0402\r\n"
                        "TEL;VALUE=uri;TYPE=\"home,cell\":tel:0403\r\nEND:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\nTEL;VALUE=uri:tel:1\r\n"
                        "END:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Smith (plumber)\r\n"
                        "TEL;VALUE=uri:tel:5\r\nEND:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\nTEL;VALUE=uri:tel:6\r\n"
                        "TEL;VALUE=text:7\\,214\r\nEND:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Eve (work)\r\n"
                        "TEL;VALUE=uri:tel:8\r\nEND:VCARD\r\n"));
    // Five cards: Dora, Bob, Smith (plumber), Al and Eve (work).
    QCOMPARE(VCardWriter::contacts(entries), 5);

    const Contacts::ReadResult read = VCardReader::read(written);
    QVERIFY(read.skipped.isEmpty());
    // Labels come back from TYPE and from numbering (phone, phone 2), and the order follows the
    // cards, so all of Dora's entries now come before Bob.
    QCOMPARE(entriesOf(read),
             (Entries {{u"Dora (mobile)"_qs, u"0401"_qs},
                       {u"Dora (work)"_qs, u"0402"_qs},
                       {u"Dora (home mobile)"_qs, u"0403"_qs},
                       {u"Bob"_qs, u"1"_qs},
                       {u"Smith (plumber)"_qs, u"5"_qs},
                       {u"Al (phone)"_qs, u"6"_qs},
                       {u"Al (phone 2)"_qs, u"7,214"_qs},
                       {u"Eve (work)"_qs, u"8"_qs}}));
}

QTEST_GUILESS_MAIN(tst_ContactWriters)
#include "tst_contactwriters.moc"
