// The phone book file reader and writer on any bytes.
//
// Invariants: any bytes parse without failing; no entry has an empty name; what was read
// writes out and reads back as the same entries, undamaged; writing that again gives the
// same bytes.

#include "fuzzcheck.h"

#include <phonebook/bookfile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const BookFile::Parsed first =
            BookFile::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const BookFile::Entry &entry : first.entries)
        FUZZ_CHECK(!entry.name.isEmpty(), "an entry with an empty name was loaded");

    const QByteArray written = BookFile::format(first.entries);
    const BookFile::Parsed second = BookFile::parse(written);
    FUZZ_CHECK(!second.damaged, "a written book reads back as damaged");
    FUZZ_CHECK(second.entries == first.entries, "load, write, load changed the entries");
    FUZZ_CHECK(BookFile::format(second.entries) == written, "writing is not stable");
    return 0;
}
