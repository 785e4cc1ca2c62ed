#include "csvwriter.h"

#include <common/csvfield.h>

namespace CsvWriter {

QByteArray write(const QList<BookFile::Entry> &entries)
{
    QByteArray out = "Name,Phone\r\n";
    for (const BookFile::Entry &entry : entries) {
        CsvField::append(out, entry.name, CsvField::Quoting::WhenNeeded);
        out += ',';
        CsvField::append(out, entry.number, CsvField::Quoting::WhenNeeded);
        out += "\r\n";
    }
    return out;
}

} // namespace CsvWriter
