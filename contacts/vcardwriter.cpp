#include "vcardwriter.h"

namespace VCardWriter {

namespace {

    QString escaped(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            if (c == u'\\' || c == u',' || c == u';')
                out += u'\\';
            if (c == u'\n')
                out += QLatin1StringView("\\n");
            else if (c != u'\r')
                out += c;
        }
        return out;
    }

    // A tel: URI holds a number of digits with "+" in front, "*" and "#"; pauses and anything
    // a user typed by hand are written as text, which vCard 4.0 still allows.
    bool fitsTelUri(const QString &number)
    {
        if (number.isEmpty())
            return false;
        for (qsizetype i = 0; i < number.size(); ++i) {
            const QChar c = number[i];
            if (!(c.isDigit() && c.unicode() < 128) && c != u'*' && c != u'#'
                && !(c == u'+' && i == 0))
                return false;
        }
        return true;
    }

    // Lines longer than 75 octets are folded (CR LF and a space), never inside a UTF-8
    // character.
    void appendLine(QByteArray &out, const QString &line)
    {
        const QByteArray bytes = line.toUtf8();
        qsizetype start = 0;
        qsizetype room = 75;
        while (bytes.size() - start > room) {
            qsizetype end = start + room;
            while (end > start && (uchar(bytes[end]) & 0xC0) == 0x80)
                --end;
            out += QByteArrayView(bytes).sliced(start, end - start);
            out += "\r\n ";
            start = end;
            room = 74;
        }
        out += QByteArrayView(bytes).sliced(start);
        out += "\r\n";
    }

} // namespace

QByteArray write(const QList<BookFile::Entry> &entries)
{
    QByteArray out;
    out.reserve(entries.size() * 80);
    for (const BookFile::Entry &entry : entries) {
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        appendLine(out, QLatin1StringView("FN:") + escaped(entry.name));
        if (fitsTelUri(entry.number))
            appendLine(out, QLatin1StringView("TEL;VALUE=uri:tel:") + entry.number);
        else if (!entry.number.isEmpty())
            appendLine(out, QLatin1StringView("TEL;VALUE=text:") + escaped(entry.number));
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace VCardWriter
