#pragma once

#include "readresult.h"

#include <QByteArrayView>

// Contacts as a CSV file: a header line naming the columns (see CsvColumns), then one contact
// a record. A file whose first line names no such columns but holds a name and a number is
// read as a list of names and numbers without a header.
namespace CsvReader {

Contacts::ReadResult read(QByteArrayView bytes);

} // namespace CsvReader
