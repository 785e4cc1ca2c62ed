#pragma once

#include <QString>
#include <QStringView>

// A number a modem dials, wherever it comes from: a tel: link, --dial, an imported address
// book. One rule, so the same text is accepted or refused everywhere, and whatever it
// accepts is made of the telephone's keys and pauses only.
namespace DialString {

// V.250 promises a command line of at least 40 characters, and a modem may drop what does
// not fit; E.164 needs 15 digits, which leaves room for pauses and an extension.
constexpr qsizetype MaxLength = 40;

enum class Problem {
    None,
    NoDigit, // nothing to dial, or only pauses and keys
    NotDialable, // a character that is neither a dial character nor a separator
    PlusInside, // '+' anywhere but first
    TooLong, // more than MaxLength characters once cleaned
};

struct Cleaned
{
    QString digits; // empty unless problem is None
    Problem problem = Problem::None;
    QChar offending; // the character that made it NotDialable or PlusInside
};

// What a dial string holds: ASCII digits, "*", "#", "," and the pauses "p" and "w"; a "+"
// may begin it.
bool isDialCharacter(QChar c);

// What people write between digits: white space, "-", ".", "(", ")", "/", "[" and "]".
// They are dropped, line breaks too: a number cell an address book wrapped onto two lines
// is still the number, and nothing dropped ever reaches the modem.
bool isSeparator(QChar c);

// Whether a character can go to the modem as one byte of a command: Latin-1 without the
// control characters, so a CR cannot end a command early and start another. Every dial
// character is one.
bool isSendable(QChar c);

// The dial string of a written number: digits of any script become ASCII, "P" and "W"
// lower case, separators go, and an extension at the end ("ext. 214", "x214") follows a
// pause: ",214".
Cleaned clean(QStringView text);

} // namespace DialString
