#pragma once

#include <QByteArray>
#include <QStringView>

// A field of a comma-separated file, written as UTF-8 the way RFC 4180 quotes it.
namespace CsvField {

enum class Quoting {
    Always, // every field in quotes: the phone book and the call history, which older
            // readers take apart only that way
    WhenNeeded, // only a field that holds a separator, a quote, a line break or an edge
                // space: what spreadsheets write
};

void append(QByteArray &out, QStringView field, Quoting quoting);

} // namespace CsvField
