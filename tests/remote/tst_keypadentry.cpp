/*
 * Tests KeypadEntry, which turns key codes into typed text. In letters mode, repeated presses of
 * one key cycle through its characters. In digits mode, keys append digits. "*" moves the typed
 * text into the number or the name and switches mode, and "#" stores name and number in the phone
 * book. Each case builds a fresh Keypad, feeds codes one at a time through KeypadCode, and then
 * compares the fields, the new-letter flag and the book's slots.
 */
#include "phonebook/phonebook.h"
#include "remote/keypadentry.h"
#include <remote/plainfields.h>

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One key code per character, so rows read like the keys pressed.
QStringList keys(const QString &presses)
{
    QStringList codes;
    for (QChar c : presses)
        codes.append(QString(c));
    return codes;
}

// The book's slots as "name=number", in slot order.
QStringList bookSlots(const PhoneBook &book)
{
    QStringList out;
    for (int slot = 0; slot < book.BookCount(); ++slot)
        out.append(book.BookNames(slot) + u'=' + book.BookNumbers(slot));
    return out;
}

// A keypad entry on fields set as given, over an empty phone book of its own.
struct Keypad
{
    // The fields are set after the entry is built, which works only because the entry reads them
    // when keys arrive.
    Keypad(bool letters, const QString &tone, const QString &dial = {}, const QString &name = {})
    {
        fields.letters = letters;
        fields.tone = tone;
        fields.dial = dial;
        fields.name = name;
    }

    // Declaration order matters here: the book's path comes from dir, and entry is built from
    // fields and book, so each must be declared after what it uses.
    QTemporaryDir dir;
    PhoneBook book {dir.filePath(u"PBook.KDX"_s)};
    PlainFields fields;
    KeypadEntry entry {fields, book};
};

} // namespace

class tst_KeypadEntry : public QObject
{
    Q_OBJECT

private slots:
    void keypadCode_data();
    void keypadCode();
    void keyCycles_data();
    void keyCycles();
    void copyTone_data();
    void copyTone();
};

void tst_KeypadEntry::keypadCode_data()
{
    QTest::addColumn<bool>("letters");
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("expectedTone");
    QTest::addColumn<QString>("expectedDial");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<bool>("expectedLetters");
    QTest::addColumn<bool>("expectedNewLetter");
    QTest::addColumn<QStringList>("expectedBook");

    // This is the expected book for every case that stores nothing.
    const QStringList none;
    // clang-format off
    QTest::newRow("2 x4 wraps to a")
            << true << u""_s << u""_s << u""_s << keys(u"2222"_s)
            << u"a"_s << u""_s << u""_s << true << false << none;
    // After "2" gives "a", the "0" makes the next "2" append a fresh "a" instead of stepping "a"
    // on to "b".
    QTest::newRow("0 starts a new letter")
            << true << u""_s << u""_s << u""_s << keys(u"202"_s)
            << u"aa"_s << u""_s << u""_s << true << false << none;
    // The flag set by "0" stays up until a later key uses it.
    QTest::newRow("0 alone only marks")
            << true << u""_s << u""_s << u""_s << keys(u"20"_s)
            << u"a"_s << u""_s << u""_s << true << true << none;
    // "22" steps "a" to "b"; "3" is a different key, so it appends "d" instead of replacing "b".
    QTest::newRow("another key starts a letter")
            << true << u""_s << u""_s << u""_s << keys(u"223"_s)
            << u"bd"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("# is a space in letters")
            << true << u""_s << u""_s << u""_s << keys(u"2#2"_s)
            << u"a a"_s << u""_s << u""_s << true << false << none;
    // The cycle for "1" has 18 characters, so the 19th press wraps back to the first.
    QTest::newRow("1 x19 wraps to dash")
            << true << u""_s << u""_s << u""_s << keys(u"1"_s.repeated(19))
            << u"-"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("1 x2")
            << true << u""_s << u""_s << u""_s << keys(u"11"_s)
            << u"?"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("44666")
            << true << u""_s << u""_s << u""_s << keys(u"44666"_s)
            << u"ho"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("7 x4")
            << true << u""_s << u""_s << u""_s << keys(u"7777"_s)
            << u"s"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("7 x5 wraps to p")
            << true << u""_s << u""_s << u""_s << keys(u"77777"_s)
            << u"p"_s << u""_s << u""_s << true << false << none;
    // The last character is a digit that was already typed, so it is kept and the letter is
    // appended after it.
    QTest::newRow("letter after typed digits")
            << true << u""_s << u""_s << u"04"_s << keys(u"2"_s)
            << u"04a"_s << u""_s << u""_s << true << false << none;
    // "040" is typed, then "*" moves it to the number and switches to letters. "55666" gives "ko",
    // the second "*" moves that to the name and switches back, and "#" stores "ko=040" while
    // leaving number and name in place.
    QTest::newRow("caller stores number and name")
            << false << u""_s << u""_s << u""_s << keys(u"040*55666*#"_s)
            << u""_s << u"040"_s << u"ko"_s << false << false << QStringList{u"ko=040"_s};
    QTest::newRow("* on empty tone only toggles to letters")
            << false << u"1"_s << u"x"_s << u""_s << keys(u"*"_s)
            << u""_s << u"1"_s << u"x"_s << true << false << none;
    QTest::newRow("* on empty tone only toggles to digits")
            << true << u"1"_s << u"x"_s << u""_s << keys(u"*"_s)
            << u""_s << u"1"_s << u"x"_s << false << false << none;
    QTest::newRow("# without name stores nothing")
            << false << u"040"_s << u""_s << u""_s << keys(u"#"_s)
            << u""_s << u"040"_s << u""_s << false << false << none;
    // In digits mode "#" never adds to the typed text, so "12" stays untouched.
    QTest::newRow("# without number stores nothing")
            << false << u""_s << u"ko"_s << u"12"_s << keys(u"#"_s)
            << u"12"_s << u""_s << u"ko"_s << false << false << none;
    QTest::newRow("# in letters stores nothing")
            << true << u"040"_s << u"ko"_s << u""_s << keys(u"#"_s)
            << u" "_s << u"040"_s << u"ko"_s << true << false << none;
    // The book takes the same name and number twice; nothing merges duplicates.
    QTest::newRow("# twice stores twice")
            << false << u"040"_s << u"ko"_s << u""_s << keys(u"##"_s)
            << u""_s << u"040"_s << u"ko"_s << false << false
            << QStringList{u"ko=040"_s, u"ko=040"_s};
    QTest::newRow("b never reaches digits")
            << false << u""_s << u""_s << u""_s << keys(u"1b2"_s)
            << u"12"_s << u""_s << u""_s << false << false << none;
    // "b" is ignored without ending the cycle, so the second "2" steps "a" on to "b".
    QTest::newRow("b never reaches letters")
            << true << u""_s << u""_s << u""_s << keys(u"2b2"_s)
            << u"b"_s << u""_s << u""_s << true << false << none;
    QTest::newRow("new letter survives b")
            << true << u""_s << u""_s << u""_s << keys(u"20b2"_s)
            << u"aa"_s << u""_s << u""_s << true << false << none;
    // "*" moves "a" into the name, "5" is typed as a digit, and the second "*" moves "5" into the
    // number. The new-letter flag from "0" is still up at the end.
    QTest::newRow("new letter survives * and digits")
            << true << u""_s << u""_s << u""_s << keys(u"20*5*"_s)
            << u""_s << u"5"_s << u"a"_s << true << true << none;
    QTest::newRow("d appended in digits")
            << false << u""_s << u""_s << u""_s << keys(u"1d"_s)
            << u"1d"_s << u""_s << u""_s << false << false << none;
    // "d" is appended and ends the cycle, so the following "2" starts a new "a".
    QTest::newRow("d appended in letters")
            << true << u""_s << u""_s << u""_s << keys(u"2d2"_s)
            << u"ada"_s << u""_s << u""_s << true << false << none;
    // An empty code neither types anything nor ends the cycle, so the second "2" still steps "a"
    // to "b".
    QTest::newRow("empty code changes nothing")
            << true << u"1"_s << u"x"_s << u""_s << QStringList{u"2"_s, QString(), u"2"_s}
            << u"b"_s << u"1"_s << u"x"_s << true << false << none;
    QTest::newRow("empty code on empty fields")
            << false << u""_s << u""_s << u""_s << QStringList{QString()}
            << u""_s << u""_s << u""_s << false << false << none;
    // clang-format on
}

void tst_KeypadEntry::keypadCode()
{
    QFETCH(bool, letters);
    QFETCH(QString, dial);
    QFETCH(QString, name);
    QFETCH(QString, tone);
    QFETCH(QStringList, codes);

    Keypad keypad(letters, tone, dial, name);
    QVERIFY(keypad.dir.isValid());
    // Codes go in one per call and in order, as separate key presses.
    for (const QString &code : codes)
        keypad.entry.KeypadCode(code);

    QTEST(keypad.fields.tone, "expectedTone");
    QTEST(keypad.fields.dial, "expectedDial");
    QTEST(keypad.fields.name, "expectedName");
    QTEST(keypad.fields.letters, "expectedLetters");
    QTEST(keypad.entry.NewLetter(), "expectedNewLetter");
    // The book is compared as "name=number" per slot, so both the order of slots and any
    // duplicates count.
    QTEST(bookSlots(keypad.book), "expectedBook");
}

void tst_KeypadEntry::keyCycles_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QString>("cycle");

    QTest::newRow("1") << QChar(u'1') << u"-?!,.:\"'&$\u00a3()/%@_="_s;
    QTest::newRow("2") << QChar(u'2') << u"abc"_s;
    QTest::newRow("3") << QChar(u'3') << u"def"_s;
    QTest::newRow("4") << QChar(u'4') << u"ghi"_s;
    QTest::newRow("5") << QChar(u'5') << u"jkl"_s;
    QTest::newRow("6") << QChar(u'6') << u"mno"_s;
    QTest::newRow("7") << QChar(u'7') << u"pqrs"_s;
    QTest::newRow("8") << QChar(u'8') << u"tuv"_s;
    QTest::newRow("9") << QChar(u'9') << u"wxyz"_s;
}

// Every press steps to the next character and the last one wraps; the digit typed before stays,
// so only the last character is ever replaced.
void tst_KeypadEntry::keyCycles()
{
    QFETCH(QChar, key);
    QFETCH(QString, cycle);

    Keypad keypad(true, u"0"_s);
    // The loop makes one press more than the cycle length, so the last press checks the wrap. For
    // "7" the presses give "p", "q", "r", "s" and then "p" again.
    for (qsizetype press = 0; press <= cycle.size(); ++press) {
        keypad.entry.KeypadCode(key);
        const QChar expected = cycle.at(press % cycle.size());
        QCOMPARE(keypad.fields.tone, u"0"_s + expected);
    }
}

void tst_KeypadEntry::copyTone_data()
{
    QTest::addColumn<bool>("letters");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("expectedDial");
    QTest::addColumn<QString>("expectedName");

    // copyTone sends digits to the number and letters to the name, leaving the other field alone.
    QTest::newRow("digits to number") << false << u"040"_s << u"040"_s << u"old"_s;
    QTest::newRow("letters to name") << true << u"ko"_s << u"9"_s << u"ko"_s;
    // An empty tone still overwrites its target, which leaves that field empty.
    QTest::newRow("empty tone empties number") << false << u""_s << u""_s << u"old"_s;
    QTest::newRow("empty tone empties name") << true << u""_s << u"9"_s << u""_s;
}

void tst_KeypadEntry::copyTone()
{
    QFETCH(bool, letters);
    QFETCH(QString, tone);

    Keypad keypad(letters, tone, u"9"_s, u"old"_s);
    keypad.entry.copyTone();

    QTEST(keypad.fields.dial, "expectedDial");
    QTEST(keypad.fields.name, "expectedName");
    QCOMPARE(keypad.fields.tone, QString());
    // Unlike "*", copyTone leaves the mode as it was.
    QCOMPARE(keypad.fields.letters, letters);
    // Copying alone never stores anything in the book.
    QCOMPARE(keypad.book.BookCount(), 0);
}

QTEST_GUILESS_MAIN(tst_KeypadEntry)
#include "tst_keypadentry.moc"
