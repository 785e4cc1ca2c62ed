#include "bookfile.h"

#include <common/regularfile.h>

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace BookFile {

namespace {

    constexpr QByteArrayView Utf8Bom = "\xef\xbb\xbf";
    constexpr QByteArrayView Utf16LeBom = "\xff\xfe";
    constexpr QByteArrayView Utf16BeBom = "\xfe\xff";

    // Each field on its own: a book written by this program is UTF-8, an older one holds
    // single bytes of its code page, and a book edited by both holds lines of each. Latin-1
    // keeps every byte, "£" included, so a name read is written back as the same text.
    QString decodeField(QByteArrayView bytes)
    {
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(bytes);
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless
                                    | QStringDecoder::Flag::ConvertInitialBom);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
        return QString::fromLatin1(bytes);
    }

    // How a double quote inside a quoted field is written.
    enum class Quoting {
        Doubled, // as "", the way this program writes
        Bare, // as it is, the way older software wrote: the field ends at the quote that
              // stands before a comma or the line's end
    };

    enum class Field { Read, NoneLeft };

    // A reader of its own, not the contacts' CSV tokenizer: the book's older lines quote in
    // ways RFC 4180 does not (bare quotes, spaces around fields) and must read as they always did.
    class FieldReader
    {
    public:
        explicit FieldReader(QByteArrayView bytes)
            : m_bytes(bytes)
        { }

        qsizetype position() const { return m_pos; }
        void seek(qsizetype position) { m_pos = position; }
        // The comma or line end that ended the last field read; none at the end of the bytes.
        bool endedAtComma() const { return m_endedAtComma; }

        // One field. A quoted field the file ends inside runs to the end. wellFormed turns
        // false when a doubled-quote field is followed by something other than a separator:
        // a bare quote inside it ended it too early.
        Field next(Quoting quoting, QString &field, bool &wellFormed)
        {
            field.clear();
            skipSpaces();
            if (m_pos == m_bytes.size())
                return Field::NoneLeft;
            if (m_bytes[m_pos] != '"') {
                const qsizetype start = m_pos;
                while (m_pos < m_bytes.size() && !isSeparator(m_bytes[m_pos]))
                    ++m_pos;
                field = decodeField(m_bytes.sliced(start, m_pos - start));
            } else {
                ++m_pos;
                field = decodeField(quoting == Quoting::Doubled ? readDoubled() : readBare());
                skipSpaces();
                if (m_pos < m_bytes.size() && !isSeparator(m_bytes[m_pos])) {
                    wellFormed = false;
                    // Read as the file format always was: the rest up to the separator goes.
                    while (m_pos < m_bytes.size() && !isSeparator(m_bytes[m_pos]))
                        ++m_pos;
                }
            }
            skipSeparator();
            return Field::Read;
        }

    private:
        static bool isSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

        void skipSpaces()
        {
            while (m_pos < m_bytes.size() && m_bytes[m_pos] == ' ')
                ++m_pos;
        }

        // Up to the closing quote, which is left behind; "" stands for one quote. Most fields
        // have none: they are a view of the bytes, and only one with a doubled quote is
        // copied, into m_held.
        QByteArrayView readDoubled()
        {
            const qsizetype start = m_pos;
            bool copied = false;
            for (;;) {
                const qsizetype quote = m_bytes.indexOf('"', m_pos);
                const qsizetype end = quote < 0 ? m_bytes.size() : quote;
                const bool doubled = quote >= 0 && quote + 1 < m_bytes.size()
                        && m_bytes[quote + 1] == '"';
                if (!doubled && !copied) {
                    m_pos = quote < 0 ? end : quote + 1;
                    return m_bytes.sliced(start, end - start);
                }
                if (!copied)
                    m_held.resize(0);
                copied = true;
                m_held += m_bytes.sliced(m_pos, end - m_pos);
                if (!doubled) {
                    m_pos = quote < 0 ? end : quote + 1;
                    return m_held;
                }
                m_held += '"';
                m_pos = quote + 2;
            }
        }

        // Up to the first quote that only spaces separate from a comma, a line end or the end.
        QByteArrayView readBare()
        {
            const qsizetype start = m_pos;
            for (qsizetype quote = m_bytes.indexOf('"', m_pos); quote >= 0;
                 quote = m_bytes.indexOf('"', quote + 1)) {
                qsizetype after = quote + 1;
                while (after < m_bytes.size() && m_bytes[after] == ' ')
                    ++after;
                if (after == m_bytes.size() || isSeparator(m_bytes[after])) {
                    m_pos = quote + 1;
                    return m_bytes.sliced(start, quote - start);
                }
            }
            m_pos = m_bytes.size();
            return m_bytes.sliced(start);
        }

        void skipSeparator()
        {
            m_endedAtComma = false;
            if (m_pos == m_bytes.size())
                return;
            const char c = m_bytes[m_pos++];
            m_endedAtComma = c == ',';
            if (c == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n')
                ++m_pos;
        }

        QByteArrayView m_bytes;
        QByteArray m_held; // a field with a doubled quote, its quotes made single
        qsizetype m_pos = 0;
        bool m_endedAtComma = false;
    };

} // namespace

Parsed parse(QByteArrayView bytes)
{
    // A book an editor saved as "Unicode": read as the text it holds, so that the next save
    // writes that text back (as UTF-8), not its bytes taken for single characters.
    QByteArray fromUtf16;
    const bool littleEndian = bytes.startsWith(Utf16LeBom);
    if (littleEndian || bytes.startsWith(Utf16BeBom)) {
        QStringDecoder utf16(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        fromUtf16 = QString(utf16.decode(bytes.sliced(Utf16LeBom.size()))).toUtf8();
        bytes = fromUtf16;
    }
    if (bytes.startsWith(Utf8Bom))
        bytes = bytes.sliced(Utf8Bom.size());
    FieldReader reader(bytes);
    Parsed result;
    // About one entry per line as Varnel writes the file, so a large book is not moved a
    // dozen times over as the list grows. Never more than an entry per 16 bytes: a file of
    // bare line breaks must not reserve memory many times its own size.
    result.entries.reserve(qMin(bytes.count('\n') + 1, bytes.size() / 16 + 1));
    QString name;
    QString number;
    for (;;) {
        const qsizetype start = reader.position();
        bool wellFormed = true;
        if (reader.next(Quoting::Doubled, name, wellFormed) == Field::NoneLeft)
            break;
        Field numberRead = reader.next(Quoting::Doubled, number, wellFormed);
        if (!wellFormed) {
            // A bare quote: older software wrote a name typed with one as it was. Read that
            // way when it makes a line of a name and a number, as that software wrote them.
            const qsizetype doubledEnd = reader.position();
            reader.seek(start);
            QString bareName;
            QString bareNumber;
            reader.next(Quoting::Bare, bareName, wellFormed);
            const bool nameEndedAtComma = reader.endedAtComma();
            if (nameEndedAtComma
                && reader.next(Quoting::Bare, bareNumber, wellFormed) == Field::Read
                && !reader.endedAtComma()) {
                name = std::move(bareName);
                number = std::move(bareNumber);
                numberRead = Field::Read;
            } else {
                reader.seek(doubledEnd);
            }
        }
        if (numberRead == Field::NoneLeft) {
            result.damaged = true;
            break;
        }
        // Moved, not shared: the next field read into them then frees nothing.
        if (!name.isEmpty())
            result.entries.append({std::move(name), std::move(number)});
    }
    return result;
}

namespace {

    // The most bytes a field can take quoted: ASCII exactly, a quote doubled, any other
    // UTF-16 unit at most three (a surrogate pair makes four of two units).
    qsizetype quotedRoom(QStringView field)
    {
        qsizetype room = 2;
        for (const QChar c : field)
            room += c.unicode() < 0x80 ? 1 + (c == u'"') : 3;
        return room;
    }

    // Writes the field in quotes at out, as UTF-8 with each quote doubled, and returns the
    // end. A surrogate without its pair becomes "?", as QString::toUtf8() has always written it.
    char *appendQuoted(char *out, QStringView field)
    {
        *out++ = '"';
        const qsizetype size = field.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = field[i].unicode();
            if (c < 0x80) {
                if (c == u'"')
                    *out++ = '"';
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xc0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3f));
            } else if (!QChar::isSurrogate(c)) {
                *out++ = char(0xe0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            } else if (QChar::isHighSurrogate(c) && i + 1 < size
                       && field[i + 1].isLowSurrogate()) {
                const char32_t u = QChar::surrogateToUcs4(c, field[++i].unicode());
                *out++ = char(0xf0 | (u >> 18));
                *out++ = char(0x80 | ((u >> 12) & 0x3f));
                *out++ = char(0x80 | ((u >> 6) & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            } else {
                *out++ = '?';
            }
        }
        *out++ = '"';
        return out;
    }

    // Straight into the bytes of the file, sized once: no text built in between.
    template<typename EntryAt>
    QByteArray formatEntries(qsizetype count, EntryAt entryAt)
    {
        qsizetype room = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const Entry &entry = entryAt(i);
            room += quotedRoom(entry.name) + quotedRoom(entry.number) + 3;
        }
        QByteArray bytes(room, Qt::Uninitialized);
        char *out = bytes.data();
        for (qsizetype i = 0; i < count; ++i) {
            const Entry &entry = entryAt(i);
            out = appendQuoted(out, entry.name);
            *out++ = ',';
            out = appendQuoted(out, entry.number);
            *out++ = '\r';
            *out++ = '\n';
        }
        bytes.truncate(out - bytes.constData());
        return bytes;
    }

} // namespace

QByteArray format(const QList<Entry> &entries)
{
    return formatEntries(entries.size(),
                         [&entries](qsizetype i) -> const Entry & { return entries.at(i); });
}

QByteArray format(const QList<Entry> &table, const QList<int> &order)
{
    return formatEntries(order.size(), [&table, &order](qsizetype i) -> const Entry & {
        return table.at(order.at(i));
    });
}

Bytes read(const QString &path)
{
    if (RegularFile::isSpecial(path))
        return {{}, RegularFile::specialError()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    Bytes result {file.readAll(), {}};
    if (file.error() != QFileDevice::NoError)
        result.error = file.errorString();
    return result;
}

} // namespace BookFile
