#pragma once

#include <phonebook/bookfile.h>

#include <QByteArray>
#include <QList>

// vCard 4.0 (RFC 6350), as UTF-8 with CR LF: one card per contact, with FN and a TEL for
// each of its numbers. The entries import made of one contact's numbers, "Ana (mobile)" and
// "Ana (work)", are one card "Ana" again, each TEL typed by its label; any other entry is a
// card of its own.
namespace VCardWriter {

QByteArray write(const QList<BookFile::Entry> &entries);
// How many cards write() makes of the entries.
qsizetype contacts(const QList<BookFile::Entry> &entries);

} // namespace VCardWriter
