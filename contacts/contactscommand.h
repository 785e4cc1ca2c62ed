#pragma once

#include <QString>

class PhoneBook;
class QTextStream;

// varnel --import FILE and --export FILE: contacts into and out of the phone book file,
// without a window or a modem.
namespace ContactsCommand {

enum class Action { Import, Export };

// Reports each entry added or left out, and a summary, on out; a failure on err. Returns the
// exit status: 0 done, 1 a file could not be read or written (the phone book file is then
// left as it was).
int run(Action action, const QString &file, const QString &bookPath, QTextStream &out,
        QTextStream &err);

// The same into or out of a book already loaded, as the running Varnel does for a start that
// hands its --import or --export over; an import has saved the book when it returns 0.
int importInto(PhoneBook &book, const QString &file, QTextStream &out, QTextStream &err);
int exportFrom(const PhoneBook &book, const QString &file, QTextStream &out, QTextStream &err);

} // namespace ContactsCommand
