#include "csvwriter.h"

namespace CsvWriter {

namespace {

    void appendField(QString &out, const QString &field)
    {
        const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
                || field.contains(u'\r') || field.contains(u';') || field.startsWith(u' ')
                || field.endsWith(u' ');
        if (!quote) {
            out += field;
            return;
        }
        out += u'"';
        out += QString(field).replace(u'"', QLatin1StringView("\"\""));
        out += u'"';
    }

} // namespace

QByteArray write(const QList<BookFile::Entry> &entries)
{
    QString out = QStringLiteral("Name,Phone\r\n");
    for (const BookFile::Entry &entry : entries) {
        appendField(out, entry.name);
        out += u',';
        appendField(out, entry.number);
        out += QLatin1StringView("\r\n");
    }
    return out.toUtf8();
}

} // namespace CsvWriter
