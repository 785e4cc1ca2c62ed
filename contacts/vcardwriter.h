#pragma once

#include <phonebook/bookfile.h>

#include <QByteArray>
#include <QList>

// vCard 4.0 (RFC 6350): one card per entry, with FN and one TEL, as UTF-8 with CR LF.
namespace VCardWriter {

QByteArray write(const QList<BookFile::Entry> &entries);

} // namespace VCardWriter
