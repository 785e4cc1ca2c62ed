// KeypadCode on any sequence of codes, with the user's own clicks on "Alpha" and "Copy"
// mixed in.
//
// Invariants, code by code:
// - the mode changes only on "*" (or the user's click);
// - the tone field grows only by what the code allows: the code itself, a space for "#" in
//   letter mode, or in letter mode for a digit 1..9 that key's first character, or its last
//   character stepped to the next one of the key's cycle; "0", "b" and the empty code leave
//   it alone; "*" moves it whole into the field of the mode it ends;
// - the number and name fields change only on "*" (and "Copy"), and "#" stores exactly the
//   entry the two fields hold, in digit mode, when both are filled.

#include "fuzzcheck.h"
#include "fuzzsupport.h"

#include <phonebook/phonebook.h>
#include <remote/keypadentry.h>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The characters the keys step through in letter mode, key 1..9.
const QStringView Cycles[10] = {
        u"",    u"-?!,.:\"'&$\u00a3()/%@_=",
        u"abc", u"def",
        u"ghi", u"jkl",
        u"mno", u"pqrs",
        u"tuv", u"wxyz",
};

// Input bytes with no key of their own drive the rest of the window.
constexpr uint8_t EmptyCode = 0xff; // a byte 16 with nothing after it
constexpr uint8_t UserTogglesAlpha = 0xfe;
constexpr uint8_t UserCopies = 0xfd;

void checkLetter(const QString &before, const QString &after, QChar key)
{
    const QStringView cycle = Cycles[key.unicode() - u'0'];
    FUZZ_CHECK(after.size() == before.size() || after.size() == before.size() + 1,
               "a letter key changed the tone field by more than one character");
    if (after.size() == before.size() + 1) {
        FUZZ_CHECK(after.startsWith(before) && after.back() == cycle.front(),
                   "a new letter is not the key's first character");
        return;
    }
    FUZZ_CHECK(!before.isEmpty()
                       && after.first(after.size() - 1) == before.first(before.size() - 1),
               "a letter key changed more than the last character");
    const qsizetype at = cycle.indexOf(before.back());
    FUZZ_CHECK(at >= 0, "a letter key changed a character of another key");
    FUZZ_CHECK(after.back() == cycle[(at + 1) % cycle.size()],
               "a letter key did not step to the next character of its cycle");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    PlainFields fields;
    PhoneBook book(unwritableBookPath());
    KeypadEntry keypad(fields, book);

    while (input.remaining_bytes() > 0) {
        const uint8_t byte = input.ConsumeIntegral<uint8_t>();
        const PlainFields before = fields;
        const int stored = book.BookCount();

        if (byte == UserTogglesAlpha) {
            fields.setAlpha(!fields.alpha());
            continue;
        }
        if (byte == UserCopies) {
            keypad.copyTone();
            FUZZ_CHECK(fields.tone.isEmpty() && fields.letters == before.letters, "Copy");
            FUZZ_CHECK((before.letters ? fields.name : fields.dial) == before.tone, "Copy target");
            continue;
        }

        const QChar key = QChar::fromLatin1(char(byte));
        if (byte == EmptyCode)
            keypad.KeypadCode(QString());
        else
            keypad.KeypadCode(key);

        if (byte == EmptyCode) {
            FUZZ_CHECK(fields.tone == before.tone && fields.letters == before.letters
                               && fields.dial == before.dial && fields.name == before.name,
                       "an empty code changed a field");
            continue;
        }
        if (key == u'*') {
            FUZZ_CHECK(fields.letters != before.letters, "\"*\" did not toggle the mode");
            FUZZ_CHECK(fields.tone.isEmpty(), "\"*\" left text in the tone field");
            // A name ends in letter mode, a number in digit mode.
            const QString &moved = before.letters ? fields.name : fields.dial;
            const QString &movedBefore = before.letters ? before.name : before.dial;
            const QString &kept = before.letters ? fields.dial : fields.name;
            const QString &keptBefore = before.letters ? before.dial : before.name;
            FUZZ_CHECK(moved == (before.tone.isEmpty() ? movedBefore : before.tone),
                       "\"*\" did not move the tone field into the field of the mode it ends");
            FUZZ_CHECK(kept == keptBefore, "\"*\" changed the other field");
            continue;
        }

        FUZZ_CHECK(fields.letters == before.letters, "the mode changed on a code other than \"*\"");
        FUZZ_CHECK(fields.dial == before.dial && fields.name == before.name,
                   "a code other than \"*\" changed the number or name field");
        const bool stores =
                key == u'#' && !before.letters && !before.dial.isEmpty() && !before.name.isEmpty();
        FUZZ_CHECK(book.BookCount() == stored + (stores ? 1 : 0), "\"#\" stored the wrong count");
        if (stores)
            FUZZ_CHECK(book.BookNames(stored) == before.name
                               && book.BookNumbers(stored) == before.dial,
                       "\"#\" stored another entry than the fields hold");

        if (key == u'#') {
            FUZZ_CHECK(fields.tone
                               == before.tone + (before.letters ? QStringLiteral(" ") : QString()),
                       "\"#\" changed the tone field wrongly");
        } else if (key == u'b' || (before.letters && key == u'0')) {
            FUZZ_CHECK(fields.tone == before.tone, "\"b\" or letter-mode \"0\" typed something");
        } else if (before.letters && key >= u'1' && key <= u'9') {
            checkLetter(before.tone, fields.tone, key);
        } else {
            FUZZ_CHECK(fields.tone == before.tone + key, "a code was not appended as it came");
        }
    }
    return 0;
}
