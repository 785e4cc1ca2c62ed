#pragma once

#include <phonebook/bookfile.h>

#include <QList>
#include <QString>

// What a contacts file gave: the phone book entries it holds and what was left out, and why.
namespace Contacts {

enum class Reason {
    NoName,
    NoNumber,
    NotANumber,
    TooLong,
    Unfinished,
    InBook,
    Repeated,
    Fax, // a fax machine's number: no one answers a voice call there
};

// Where in the file a contact stands, so a user can find it.
struct Origin
{
    int card = 0; // the vCard's place in the file, from 1; 0 for a line of a CSV file
    int line = 0; // the line it starts on, from 1
};

struct Found
{
    BookFile::Entry entry;
    Origin origin;
};

struct Skipped
{
    Origin origin;
    QString name; // the contact's name when it has one
    Reason reason;
    QString detail; // the text that is not a number, for example
};

struct ReadResult
{
    QList<Found> found;
    QList<Skipped> skipped;
    // Why the file as a whole could not be read as contacts; empty when it could.
    QString error;
};

// "card 4 (line 17)", "line 9"
QString describe(Origin origin);
// Short and countable: "no phone number", "already in the phone book"
QString describe(Reason reason);
// One line for a user: card 4 (line 17) "Alice": not a phone number: "ask Bob"
QString describe(const Skipped &skipped);

} // namespace Contacts
