#include "bookfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace BookFile {

namespace {

    constexpr QChar Quote = u'"';

    // Older single-byte software wrote its own code page; Latin-1 keeps every byte, "£" included.
    QString decode(QByteArrayView bytes)
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
        return QString::fromLatin1(bytes);
    }

    enum class Field { Read, NoneLeft, Unterminated };

    class FieldReader
    {
    public:
        explicit FieldReader(const QString &text)
            : m_text(text)
        { }

        Field next(QString &field)
        {
            field.clear();
            while (m_pos < m_text.size() && m_text[m_pos] == u' ')
                ++m_pos;
            if (m_pos == m_text.size())
                return Field::NoneLeft;
            if (m_text[m_pos] == Quote) {
                ++m_pos;
                if (!readQuoted(field))
                    return Field::Unterminated;
                // Whatever stands between the closing quote and the separator is dropped.
                while (m_pos < m_text.size() && !isSeparator(m_text[m_pos]))
                    ++m_pos;
            } else {
                const qsizetype start = m_pos;
                while (m_pos < m_text.size() && !isSeparator(m_text[m_pos]))
                    ++m_pos;
                field = m_text.sliced(start, m_pos - start);
            }
            skipSeparator();
            return Field::Read;
        }

    private:
        static bool isSeparator(QChar c) { return c == u',' || c == u'\r' || c == u'\n'; }

        // A doubled quote stands for one quote; files without one read as they always did.
        bool readQuoted(QString &field)
        {
            qsizetype start = m_pos;
            while (m_pos < m_text.size()) {
                if (m_text[m_pos] != Quote) {
                    ++m_pos;
                    continue;
                }
                field += QStringView(m_text).sliced(start, m_pos - start);
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == Quote) {
                    field += Quote;
                    m_pos += 2;
                    start = m_pos;
                    continue;
                }
                ++m_pos;
                return true;
            }
            return false;
        }

        void skipSeparator()
        {
            if (m_pos == m_text.size())
                return;
            const QChar c = m_text[m_pos++];
            if (c == u'\r' && m_pos < m_text.size() && m_text[m_pos] == u'\n')
                ++m_pos;
        }

        const QString &m_text;
        qsizetype m_pos = 0;
    };

    // Something other than a file stands at the path (a device, a FIFO, a socket, also behind
    // a link). Reading it could block start-up on a FIFO nobody writes or never end on a
    // device; replacing it would put a file in place of a device node, even one in /dev.
    // Directories are left to the callers, which report them as such.
    bool isSpecialFile(const QString &path)
    {
        const QFileInfo info(path);
        return info.exists() && !info.isFile() && !info.isDir();
    }

    QString specialFileError()
    {
        return QCoreApplication::translate("BookFile", "Not a regular file");
    }

    void appendQuoted(QString &out, const QString &field)
    {
        out += Quote;
        if (field.contains(Quote)) {
            QString doubled = field;
            out += doubled.replace(Quote, QStringLiteral("\"\""));
        } else {
            out += field;
        }
        out += Quote;
    }

} // namespace

Parsed parse(QByteArrayView bytes)
{
    const QString text = decode(bytes);
    FieldReader reader(text);
    Parsed result;
    QString name;
    QString number;
    for (;;) {
        const Field nameRead = reader.next(name);
        if (nameRead == Field::NoneLeft)
            break;
        if (nameRead == Field::Unterminated || reader.next(number) != Field::Read) {
            result.damaged = true;
            break;
        }
        if (!name.isEmpty())
            result.entries.append({name, number});
    }
    return result;
}

QByteArray format(const QList<Entry> &entries)
{
    QString text;
    qsizetype size = 0;
    for (const Entry &entry : entries)
        size += entry.name.size() + entry.number.size() + 7;
    text.reserve(size);
    for (const Entry &entry : entries) {
        appendQuoted(text, entry.name);
        text += u',';
        appendQuoted(text, entry.number);
        text += QLatin1StringView("\r\n");
    }
    return text.toUtf8();
}

Bytes read(const QString &path)
{
    if (isSpecialFile(path))
        return {{}, specialFileError()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    Bytes result {file.readAll(), {}};
    if (file.error() != QFileDevice::NoError)
        result.error = file.errorString();
    return result;
}

std::optional<QString> save(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes beside the old file and renames over it only once all is written,
    // so a full disk or a refused directory leaves the old file as it was.
    if (isSpecialFile(path))
        return specialFileError();
    QSaveFile file(path);
    // Unbuffered: commit() misses a failed flush of Qt's own buffer and would put a cut file
    // in place of the old one (QTBUG-75077); written directly, each failure shows at once,
    // with the system's reason ("File too large", "No space left on device").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
        done += written;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace BookFile
