#include "csvfield.h"

#include <QString>

namespace CsvField {

namespace {

    bool needsQuotes(QStringView field)
    {
        // The semicolon too: spreadsheets set for a decimal comma split on it.
        for (const QChar c : field) {
            if (c == u',' || c == u'"' || c == u'\n' || c == u'\r' || c == u';')
                return true;
        }
        return field.startsWith(u' ') || field.endsWith(u' ');
    }

} // namespace

void append(QByteArray &out, QStringView field, Quoting quoting)
{
    if (quoting == Quoting::WhenNeeded && !needsQuotes(field)) {
        out += field.toUtf8();
        return;
    }
    out += '"';
    const qsizetype start = out.size();
    out += field.toUtf8();
    // Only the bytes just added: a quote is one byte in UTF-8 and never part of another
    // character, so doubling it there cannot touch what was written before.
    if (out.indexOf('"', start) >= 0) {
        QByteArray tail = out.sliced(start);
        out.truncate(start);
        out += tail.replace('"', "\"\"");
    }
    out += '"';
}

} // namespace CsvField
