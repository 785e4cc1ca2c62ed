#pragma once

#include "readresult.h"

#include <phonebook/bookfile.h>

#include <QList>
#include <QString>

#include <optional>

// A contacts file on disk, its kind told by its name: ".vcf" (or ".vcard") for vCard, ".csv"
// for CSV.
namespace ContactFile {

enum class Format { VCard, Csv };

std::optional<Format> formatOf(const QString &path);

// The contacts of the file. A name of another kind is read as what its start shows. The
// error is set when the file cannot be read, or holds no contacts in either form.
Contacts::ReadResult read(const QString &path);

// Writes the entries as vCard 4.0 or CSV, by the file's name; replaces the file as a whole or
// not at all. The error text when it could not.
std::optional<QString> write(const QString &path, const QList<BookFile::Entry> &entries);

// Larger files are no contacts a phone book can take; refusing them early keeps memory low.
constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

} // namespace ContactFile
