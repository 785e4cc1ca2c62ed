#pragma once

#include "fuzzcheck.h"

#include <contacts/csvreader.h>
#include <contacts/csvwriter.h>
#include <contacts/entrytext.h>
#include <contacts/readresult.h>
#include <contacts/vcardreader.h>
#include <contacts/vcardwriter.h>
#include <phonebook/bookfile.h>

#include <algorithm>
#include <utility>

// What every contacts reader owes the phone book, whatever it was given: each entry has a
// clean name of bounded length and a number a modem dials; the book file keeps each entry on
// a line of its own; and what Export writes, Import reads back as the same entries.
inline void checkContacts(const Contacts::ReadResult &result)
{
    QList<BookFile::Entry> entries;
    for (const Contacts::Found &found : result.found) {
        const BookFile::Entry &entry = found.entry;
        FUZZ_CHECK(!entry.name.isEmpty(), "an entry without a name");
        FUZZ_CHECK(EntryText::cleanName(entry.name) == entry.name, "a name is not clean");
        FUZZ_CHECK(entry.name.size() <= EntryText::MaxName, "a name is too long");
        const EntryText::Number number = EntryText::cleanNumber(entry.number);
        FUZZ_CHECK(!number.problem && number.digits == entry.number, "a number is not dialable");
        FUZZ_CHECK(found.origin.line > 0, "an entry without its place in the file");
        entries.append(entry);
    }
    for (const Contacts::Skipped &skipped : result.skipped)
        FUZZ_CHECK(skipped.origin.line > 0, "a skipped contact without its place in the file");
    if (!result.error.isEmpty())
        FUZZ_CHECK(result.found.isEmpty(), "entries from a file that could not be read");

    const BookFile::Parsed book = BookFile::parse(BookFile::format(entries));
    FUZZ_CHECK(!book.damaged && book.entries == entries, "the book file does not hold them");

    const Contacts::ReadResult vcard = VCardReader::read(VCardWriter::write(entries));
    FUZZ_CHECK(vcard.skipped.isEmpty(), "an exported vCard is skipped");
    const Contacts::ReadResult csv = CsvReader::read(CsvWriter::write(entries));
    FUZZ_CHECK(csv.skipped.isEmpty() && csv.error.isEmpty(), "an exported CSV row is skipped");
    QList<BookFile::Entry> fromVCard;
    for (const Contacts::Found &found : vcard.found)
        fromVCard.append(found.entry);
    QList<BookFile::Entry> fromCsv;
    for (const Contacts::Found &found : csv.found)
        fromCsv.append(found.entry);
    // A vCard gathers the numbers import took from one contact into one card again: each
    // number comes back under its contact's name, though a label's count may differ, and a
    // card holds a number once however many entries of that contact gave it.
    const auto byContact = [](const QList<BookFile::Entry> &list) {
        QList<std::pair<QString, QString>> pairs;
        for (const BookFile::Entry &entry : list)
            pairs.append({EntryText::splitLabel(entry.name).name, entry.number});
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        return pairs;
    };
    FUZZ_CHECK(byContact(fromVCard) == byContact(entries),
               "export and import as vCard changed the entries");
    FUZZ_CHECK(fromCsv == entries, "export and import as CSV changed the entries");
}
