#pragma once

#include "readresult.h"

#include <phonebook/bookfile.h>

#include <QList>
#include <QString>
#include <QStringList>

class PhoneBook;

// What an import will do to a phone book, before it does it: the entries it adds and those it
// leaves out, with why. An entry whose name and number the book already lists (or the file
// gave before) is left out, so importing one file twice adds nothing the second time.
class ImportPlan
{
public:
    ImportPlan(const Contacts::ReadResult &read, const PhoneBook &book);

    const QList<BookFile::Entry> &additions() const { return m_additions; }
    const QList<Contacts::Found> &added() const { return m_added; }
    const QList<Contacts::Skipped> &skipped() const { return m_skipped; }

    // "12 entries to add, 3 left out: 2 with no phone number, 1 already in the phone book."
    QString summary() const;
    // How many were left out for each reason: "no phone number (2), no name (1)".
    QString reasons() const;
    // One line for each entry left out.
    QStringList details() const;

private:
    QList<BookFile::Entry> m_additions;
    QList<Contacts::Found> m_added;
    QList<Contacts::Skipped> m_skipped;
};
