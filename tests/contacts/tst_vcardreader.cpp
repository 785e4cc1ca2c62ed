/*
 * Feeds VCardReader hand-written vCards of versions 2.1, 3.0 and 4.0, and checks its entries and
 * skips as text from the entries and skipped helpers in readresulttext.h. read also re-reads each
 * valid UTF-8 row as UTF-16 with a byte order mark and expects the same entries.
 * hostileInputStaysCheap pushes huge photos, very long names and lines, deep AGENT nesting and
 * many empty cards through the reader, checking that the other cards still come through. notAVCard
 * checks that input without a card sets error and finds nothing.
 */
#include <contacts/vcardreader.h>

#include "readresulttext.h"

#include <QStringEncoder>
#include <QTest>

// vCards as programs and phones write them, written out by hand here.
class tst_VCardReader : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void hostileInputStaysCheap_data();
    void hostileInputStaysCheap();
    void notAVCard();
};

namespace {

// Cards are written with CR LF, as the standard says; some rows use bare LF on purpose.
QByteArray crlf(const char *text) { return QByteArray(text).replace("\n", "\r\n"); }

} // namespace

void tst_VCardReader::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries"); // name|number
    QTest::addColumn<QStringList>("skipped"); // where: why

    // The X-ABLabel in the same item group labels that group's TEL, with its wrapper stripped and
    // lower-cased. type=HOME with VOICE gives home, and the folded base64 photo lines that follow
    // are not read as properties.
    QTest::newRow("phone 3.0 with grouped labels and a photo")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:3.0\n"
                    "PRODID:-//Phone Maker//Phone OS 17.0//EN\n"
                    "N:Rossi;Maria;;;\n"
                    "FN:Maria Rossi\n"
                    "ORG:Acme;\n"
                    "item1.TEL;type=pref:+39 040 555 0199\n"
                    "item1.X-ABLabel:_$!<Mobile>!$_\n"
                    "TEL;type=HOME;type=VOICE:040 555 0100\n"
                    "item2.TEL:(040) 555-0111\n"
                    "item2.X-ABLabel:Studio\n"
                    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAASABIAAD/4QBMRXhpZgAATU0AKgAA\n"
                    "  AAgAAYdpAAQAAAABAAAAGgAAAAAAA6ABAAMAAAABAAEAAKACAAQAAAABAAAAQKADAAQAAAAB\n"
                    "  AAAAQAAAAAD/7QA4UGhvdG9zaG9wIDMuMAA4QklNBAQAAAAAAAA4QklNBCUAAAAAABDUHYzZ\n"
                    "END:VCARD\n")
            << QStringList {u"Maria Rossi (mobile)|+390405550199"_qs,
                            u"Maria Rossi (home)|0405550100"_qs,
                            u"Maria Rossi (studio)|0405550111"_qs}
            << QStringList();
    // EMAIL and CATEGORIES around the numbers are ignored. TYPE=CELL becomes the mobile label and
    // WORK the work label.
    QTest::newRow("web mail 3.0, e-mail and categories around the numbers")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:3.0\n"
                    "FN:Jo Smith\n"
                    "N:Smith;Jo;;;\n"
                    "EMAIL;TYPE=INTERNET;TYPE=HOME:jo@example.com\n"
                    "TEL;TYPE=CELL:+1 415-555-0134\n"
                    "TEL;TYPE=WORK:+1 (415) 555-0199\n"
                    "CATEGORIES:myContacts\n"
                    "END:VCARD\n")
            << QStringList {u"Jo Smith (mobile)|+14155550134"_qs,
                            u"Jo Smith (work)|+14155550199"_qs}
            << QStringList();
    // The "=" ending the FN line is a quoted-printable soft break that joins the next line into
    // the name. The two CELL numbers share the mobile label, the second numbered mobile 2, and
    // PREF does not reorder them.
    QTest::newRow("phone 2.1, quoted-printable UTF-8 name over a soft line break")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:2.1\n"
                    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:de la Fontaine;=C3=89milie;;;\n"
                    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=89milie=20de=20la=20=\n"
                    "Fontaine\n"
                    "TEL;CELL:0612345678\n"
                    "TEL;CELL;PREF:+33 6 98 76 54 32\n"
                    "END:VCARD\n")
            << QStringList {u"Émilie de la Fontaine (mobile)|0612345678"_qs,
                            u"Émilie de la Fontaine (mobile 2)|+33698765432"_qs}
            << QStringList();
    // Without FN, the name is built from N as given name then family name, with the
    // quoted-printable bytes decoded as ISO-8859-1. The lone number keeps the bare name, although
    // it is typed WORK.
    QTest::newRow("old phone 2.1, Latin-1 name from N alone")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:2.1\n"
                    "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\n"
                    "TEL;PREF;WORK;VOICE:089 1234567\n"
                    "END:VCARD\n")
            << QStringList {u"Jürgen Müller|0891234567"_qs} << QStringList();
    // The raw name bytes carry no CHARSET yet must read as Größe. The LABEL value ends in a soft
    // break, so the following "TEL:not a line of its own" belongs to the label and is not read as
    // a number. The fax skip names the line where the card begins.
    QTest::newRow("mail program 2.1 in the Windows code page, with a folded address label")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:2.1\n"
                    "N;LANGUAGE=de:Gr\xf6\xdf"
                    "e;Anna\n"
                    "FN:Anna Gr\xf6\xdf"
                    "e\n"
                    "ORG:Contoso Ltd.\n"
                    "TEL;WORK;VOICE:(0)89 12345-0\n"
                    "TEL;HOME;VOICE:089 555 12\n"
                    "TEL;CELL;VOICE:0171 5550123\n"
                    "TEL;WORK;FAX:089 12345-99\n"
                    "LABEL;WORK;PREF;ENCODING=QUOTED-PRINTABLE:Street 1=0D=0A=\n"
                    "TEL:not a line of its own\n"
                    "EMAIL;PREF;INTERNET:anna@example.com\n"
                    "REV:20240101T120000Z\n"
                    "END:VCARD\n")
            << QStringList {u"Anna Größe (work)|089123450"_qs, u"Anna Größe (home)|08955512"_qs,
                            u"Anna Größe (mobile)|01715550123"_qs}
            << QStringList {u"card 1 (line 1): a fax number"_qs};
    // The quoted "cell,voice" gives mobile, and ;ext=33 in the tel: URI becomes a pause followed
    // by 33. UID and the dashes in the URI do not reach the number.
    QTest::newRow("address book 4.0 with tel: URIs and quoted parameters")
            << crlf("BEGIN:VCARD\n"
                    "VERSION:4.0\n"
                    "FN:Li Wei\n"
                    "N:Li;Wei;;;\n"
                    "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+86-10-5555-0101\n"
                    "TEL;VALUE=uri;TYPE=work:tel:+86-10-5555-0102;ext=33\n"
                    "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\n"
                    "END:VCARD\n")
            << QStringList {u"Li Wei (mobile)|+861055550101"_qs,
                            u"Li Wei (work)|+861055550102,33"_qs}
            << QStringList();
    // %2B in the URI is percent-decoded to "+", and a card with one number keeps the bare name.
    QTest::newRow("4.0 with one tel: URI keeps the name alone")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:Li Na\nTEL;VALUE=uri:tel:%2B44-20-7946-0018\n"
                    "END:VCARD\n")
            << QStringList {u"Li Na|+442079460018"_qs} << QStringList();
    // Backslash escapes give a literal comma and semicolon, and an escaped newline in a name
    // becomes one space.
    QTest::newRow("several cards; escaped comma and newline in names")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Smith\\, Jo\nTEL:111\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Anna\\nBerta\nTEL:222\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Ca\\;rl\nTEL:333\nEND:VCARD\n")
            << QStringList {u"Smith, Jo|111"_qs, u"Anna Berta|222"_qs, u"Ca;rl|333"_qs}
            << QStringList();
    // Any run of decoded CR, LF and tab collapses to a single space, and the quotes around Berta
    // are kept.
    QTest::newRow("line breaks inside a quoted-printable name become one space")
            << crlf("BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:Anna=0D=0A=0D=0A"
                    "\"Berta\"=09B.\nTEL:1\nEND:VCARD\n")
            << QStringList {u"Anna \"Berta\" B.|1"_qs} << QStringList();
    // A CRLF followed by a space or tab joins the next line, dropping that one whitespace
    // character. So "Very Long" plus "  Name" keeps one space, and the number reassembles from
    // three pieces.
    QTest::newRow("folded 3.0 lines, number split across them")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Very Long\n  Name\nTEL:+39 040\n 555 01\n\t99\n"
                    "END:VCARD\n")
            << QStringList {u"Very Long Name|+390405550199"_qs} << QStringList();
    // Property names are matched without regard to case, bare LF ends lines, and a missing VERSION
    // is accepted.
    QTest::newRow("lower case, bare LF, no VERSION")
            << QByteArray("begin:vcard\nfn:Lower Case\ntel;type=home:0401\nend:vcard\n")
            << QStringList {u"Lower Case|0401"_qs} << QStringList();
    // A UTF-8 byte order mark before BEGIN is dropped, and the Greek name is read as UTF-8.
    QTest::newRow("UTF-8 byte order mark and a name in Greek")
            << QByteArray("\xEF\xBB\xBF")
                    + crlf("BEGIN:VCARD\nVERSION:3.0\nFN:\xCE\x9D\xCE\xAF"
                           "\xCE\xBA\xCE\xB7\nTEL:210 555 0100\nEND:VCARD\n")
            << QStringList {u"Νίκη|2105550100"_qs} << QStringList();
    // Byte order marks and control characters inside the name are removed without leaving a space,
    // so only the written space separates Ann and Lee.
    QTest::newRow("control characters and a byte order mark in a name")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:\xEF\xBB\xBF\x01"
                    "Ann\x1b\x7f Lee\xEF\xBB\xBF\nTEL:1\nEND:VCARD\n")
            << QStringList {u"Ann Lee|1"_qs} << QStringList();
    // An empty FN and an N of only separators fall back to ORG, whose components are joined with
    // ", ".
    QTest::newRow("name from ORG when FN and N are empty")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:\nN:;;;;\nORG:Pizza Roma;Delivery\n"
                    "TEL:0401\nEND:VCARD\n")
            << QStringList {u"Pizza Roma, Delivery|0401"_qs} << QStringList();
    // 0401 555 and 0401-555 normalise to the same digits and count once, and the empty TEL is
    // ignored. That leaves one number, so the label is dropped as well.
    QTest::newRow("one number twice, and an empty TEL, is one entry under the name")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nTEL;TYPE=HOME:0401 555\n"
                    "TEL;TYPE=WORK:0401-555\nTEL:\nEND:VCARD\n")
            << QStringList {u"Bob|0401555"_qs} << QStringList();
    // Numbers without a type are labelled phone and phone 2 in card order.
    QTest::newRow("two numbers without a type")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nTEL:1\nTEL:2\nEND:VCARD\n")
            << QStringList {u"Bob (phone)|1"_qs, u"Bob (phone 2)|2"_qs} << QStringList();
    // Stars, hashes and comma pauses are kept and P is lower-cased. Digits of another script
    // become ASCII digits in the same order, as the expected 012 shows.
    QTest::newRow("pauses, stars and hashes kept; digits of another script read")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Voicemail\nTEL:*86#,,1234P5\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Cairo\nTEL:\xd9\xa0\xd9\xa1\xd9\xa2\nEND:VCARD\n")
            << QStringList {u"Voicemail|*86#,,1234p5"_qs, u"Cairo|012"_qs} << QStringList();
    // The card nested after AGENT, with its TEL 999, is not a contact. The outer card's TEL after
    // the nested END still belongs to Boss.
    QTest::newRow("a vCard 2.1 agent's card is not a contact of its own")
            << crlf("BEGIN:VCARD\nVERSION:2.1\nFN:Boss\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\n"
                    "FN:Assistant\nTEL:999\nEND:VCARD\nTEL:111\nEND:VCARD\n")
            << QStringList {u"Boss|111"_qs} << QStringList();
    // The trailing "=" must not join END:VCARD into the name. The first card ends there without a
    // number, and the second is read normally.
    QTest::newRow("a stray = at the end does not swallow the card's end")
            << crlf("BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE:Ann=\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:2.1\nFN:Ben\nTEL:2\nEND:VCARD\n")
            << QStringList {u"Ben|2"_qs} << QStringList {u"card 1 (line 1): no phone number"_qs};

    // Cards are counted from 1 and located by their BEGIN line. Card 5 is cut off by the next
    // BEGIN, and card 9 by the end of the file. The sip: URI and "call me" are not phone numbers,
    // and 41 digits are too long. Half Good keeps its one good number and gets the bare name.
    QTest::newRow("unusable cards skipped and counted, the others read")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:No Number\nEMAIL:a@example.com\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nTEL:0401\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Reception\nTEL:ask at the desk\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:4.0\nFN:Sip Only\nTEL;VALUE=uri:sip:a@example.com\n"
                    "END:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Cut Off\nTEL:0402\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Fine\nTEL:0403\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Too Many Digits\n"
                    "TEL:12345678901234567890123456789012345678901\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Half Good\nTEL;TYPE=CELL:0404\n"
                    "TEL;TYPE=HOME:call me\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Last\nTEL:0405\n")
            << QStringList {u"Fine|0403"_qs, u"Half Good|0404"_qs}
            << QStringList {u"card 1 (line 1): no phone number"_qs,
                            u"card 2 (line 6): no name"_qs,
                            u"card 3 (line 10): not a phone number"_qs,
                            u"card 4 (line 15): not a phone number"_qs,
                            u"card 5 (line 20): cut off"_qs,
                            u"card 7 (line 29): too long for the phone book"_qs,
                            u"card 8 (line 34): not a phone number"_qs,
                            u"card 9 (line 40): cut off"_qs};
    // ext., x and Extension become a comma pause before the digits that follow, while "0402 ext"
    // with nothing after is not a phone number. A TYPE list containing FAX is skipped even when
    // WORK is also present. Reception, left with one number, keeps the bare name.
    QTest::newRow("extensions dialled after a pause, fax numbers left out")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Office\nTEL;TYPE=WORK:+39 040 555 ext. 214\n"
                    "TEL;TYPE=WORK,FAX:040 556\nTEL;TYPE=CELL:333 x12\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Fax Only\nTEL;TYPE=FAX:0401\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:4.0\nFN:Desk\n"
                    "TEL;VALUE=uri;TYPE=work:tel:+39-040-557;ext=7\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:3.0\nFN:Reception\nTEL:0401 Extension 3\n"
                    "TEL;TYPE=HOME:0402 ext\nEND:VCARD\n")
            << QStringList {u"Office (work)|+39040555,214"_qs, u"Office (mobile)|333,12"_qs,
                            u"Desk|+39040557,7"_qs, u"Reception|0401,3"_qs}
            << QStringList {u"card 1 (line 1): a fax number"_qs,
                            u"card 2 (line 8): a fax number"_qs,
                            u"card 4 (line 18): not a phone number"_qs};
    // Lines before BEGIN and after END are passed over, even when they contain a colon and look
    // like properties.
    QTest::newRow("text outside the cards is passed over")
            << crlf("From: someone\nSubject: contacts\n\nBEGIN:VCARD\nVERSION:3.0\nFN:Inside\n"
                    "TEL:1\nEND:VCARD\n-- \nsignature: with a colon\n")
            << QStringList {u"Inside|1"_qs} << QStringList();
}

void tst_VCardReader::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, skipped);

    const Contacts::ReadResult result = VCardReader::read(file);
    // A file with at least one card leaves error empty even when cards are skipped.
    QCOMPARE(result.error, QString());
    QCOMPARE(::entries(result), entries);
    QCOMPARE(::skipped(result), skipped);

    // A file written by a Windows program as UTF-16 reads the same.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16.encode(QString::fromUtf8(file));
    // Only rows whose bytes are valid UTF-8 are compared after re-encoding. The code-page name row
    // would decode differently, and skips are not compared on this pass.
    if (QString::fromUtf8(file).toUtf8() == file)
        QCOMPARE(::entries(VCardReader::read(wide)), entries);
}

void tst_VCardReader::hostileInputStaysCheap_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("skipped");

    // Each fold is a space, 74 characters and CRLF, 77 bytes, so 110,000 of them make about 8.5 MB
    // of one PHOTO value.
    const QByteArray photoLines = QByteArray(" ") + QByteArray(74, 'A') + "\r\n";
    QTest::newRow("a photo of 8 MB folded over 100,000 lines is passed over")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Pictured\nPHOTO;ENCODING=b:")
                    + photoLines.repeated(110000) + crlf("TEL:1\nEND:VCARD\n")
            << QStringList {u"Pictured|1"_qs} << QStringList();
    // Version 2.1 base64 lines are not folded with a leading space; each is 78 bytes with its
    // CRLF. The blank line after the last one ends the photo before TEL.
    QTest::newRow("2.1 photo data on lines of their own")
            << crlf("BEGIN:VCARD\nVERSION:2.1\nFN:Old Phone\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\n")
                    + (QByteArray(76, 'B') + "\r\n").repeated(20000) + crlf("\nTEL:2\nEND:VCARD\n")
            << QStringList {u"Old Phone|2"_qs} << QStringList();
    // The 5,000 folds each add one x, making a 5,000-character name. The card is then skipped as a
    // whole, TEL:3 included.
    QTest::newRow("a name folded one character a line")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:") + QByteArray("\r\n x").repeated(5000)
                    + crlf("\nTEL:3\nEND:VCARD\n")
            << QStringList() << QStringList {u"card 1 (line 1): too long for the phone book"_qs};
    // A name of 10 << 20 bytes, 10,485,760, skips only its own card. The next card, without
    // VERSION, is still read.
    QTest::newRow("a name of 10 MB on one line")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:") + QByteArray(10 << 20, 'n')
                    + crlf("\nTEL:4\nEND:VCARD\nBEGIN:VCARD\nFN:Next\nTEL:5\nEND:VCARD\n")
            << QStringList {u"Next|5"_qs}
            << QStringList {u"card 1 (line 1): too long for the phone book"_qs};
    // A 10 MB line without a colon is not a property; it is passed over and the card's other lines
    // still count.
    QTest::newRow("a line of 10 MB without a colon")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nFN:Plain\n") + QByteArray(10 << 20, 'z')
                    + crlf("\nTEL:6\nEND:VCARD\n")
            << QStringList {u"Plain|6"_qs} << QStringList();
    // 10,000 AGENT cards nest and their 10,000 END lines close them, leaving the outer card open
    // for its TEL.
    QTest::newRow("agents nested 10,000 deep")
            << crlf("BEGIN:VCARD\nFN:Outer\n") + crlf("AGENT:\nBEGIN:VCARD\n").repeated(10000)
                    + crlf("END:VCARD\n").repeated(10000) + crlf("TEL:7\nEND:VCARD\n")
            << QStringList {u"Outer|7"_qs} << QStringList();
    // A skipped list that opens with an empty string marks this row. hostileInputStaysCheap then
    // checks only the count of skips rather than 100,000 texts.
    QTest::newRow("100,000 empty cards") << crlf("BEGIN:VCARD\nEND:VCARD\n").repeated(100000)
                                         << QStringList() << QStringList(100000, QString());
}

void tst_VCardReader::hostileInputStaysCheap()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, skipped);
    const Contacts::ReadResult result = VCardReader::read(file);
    QCOMPARE(::entries(result), entries);
    // For the marker row only the number of skips and the reason of the last skip are compared.
    // Every other row compares the full skip text.
    if (skipped.size() > 1 && skipped.first().isEmpty()) {
        QCOMPARE(result.skipped.size(), skipped.size());
        QCOMPARE(result.skipped.last().reason, Contacts::Reason::NoName);
    } else {
        QCOMPARE(::skipped(result), skipped);
    }
}

void tst_VCardReader::notAVCard()
{
    // An empty input, a CSV file and binary bytes hold no BEGIN:VCARD, so each must set error and
    // yield no entries.
    for (const QByteArray &file : {QByteArray(), QByteArray("Name,Phone\r\nAlice,0401\r\n"),
                                   QByteArray("\xff\xfe\x00\x01garbage", 11)}) {
        const Contacts::ReadResult result = VCardReader::read(file);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.found.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_VCardReader)
#include "tst_vcardreader.moc"
