#pragma once

#include <phonebook/bookfile.h>

#include <QByteArray>
#include <QList>

// CSV (RFC 4180) with the header "Name,Phone", which mail programs map without asking, one
// entry a record, as UTF-8 with CR LF.
namespace CsvWriter {

QByteArray write(const QList<BookFile::Entry> &entries);

} // namespace CsvWriter
