#include "callsfile.h"

#include "historylog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <cstring>

namespace {

constexpr QByteArrayView Header = "date,time,number,name\r\n";
constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";

// A FIFO at the path would block the open for writing until someone reads it, and the window
// with it; a device is no place for a history.
bool isSpecialFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

QString specialFileError()
{
    return QCoreApplication::translate("CallsFile", "Not a regular file");
}

void appendQuoted(QByteArray &out, const QString &field)
{
    out += '"';
    QByteArray bytes = field.toUtf8();
    out += bytes.replace('"', "\"\"");
    out += '"';
}

void appendDigits(char *&at, int value, int count)
{
    for (int i = count - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
    at += count;
}

struct Field
{
    qsizetype begin = 0;
    qsizetype end = 0;
    bool quoted = false;
    bool escapes = false; // holds a doubled quote
};

using Fields = std::array<Field, 4>;

// Reads one record from pos and leaves pos behind its line end. False when the bytes are not
// a record of at most four fields, such as an open quote or text behind a closing one.
bool readRecord(QByteArrayView bytes, qsizetype &pos, Fields &fields, int &count)
{
    const qsizetype n = bytes.size();
    const char *data = bytes.data();
    count = 0;
    for (;;) {
        if (count == int(fields.size()))
            return false;
        Field &field = fields[count++];
        field = {};
        if (pos < n && data[pos] == '"') {
            field.quoted = true;
            field.begin = ++pos;
            for (;;) {
                if (pos >= n)
                    return false;
                if (data[pos] == '"') {
                    if (pos + 1 < n && data[pos + 1] == '"') {
                        field.escapes = true;
                        pos += 2;
                        continue;
                    }
                    field.end = pos++;
                    break;
                }
                ++pos;
            }
        } else {
            field.begin = pos;
            while (pos < n && data[pos] != ',' && data[pos] != '\n' && data[pos] != '\r') {
                if (data[pos] == '"')
                    return false;
                ++pos;
            }
            field.end = pos;
        }
        if (pos >= n)
            return true;
        const char c = data[pos++];
        if (c == ',')
            continue;
        if (c == '\n')
            return true;
        if (c == '\r') {
            if (pos < n && data[pos] == '\n')
                ++pos;
            return true;
        }
        return false;
    }
}

QString fieldText(QByteArrayView bytes, const Field &field)
{
    const QByteArrayView raw = bytes.sliced(field.begin, field.end - field.begin);
    if (!field.escapes)
        return QString::fromUtf8(raw);
    return QString::fromUtf8(raw.toByteArray().replace("\"\"", "\""));
}

bool readNumber(QByteArrayView text, int &value)
{
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "YYYY-MM-DD" as a Julian day, checked by hand: QDate::fromString is far slower, and a
// history of 100,000 lines is read while the user waits for its window.
bool readDate(QByteArrayView text, qint32 &day)
{
    int y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readNumber(text.first(4), y)
        || !readNumber(text.sliced(5, 2), m) || !readNumber(text.sliced(8, 2), d))
        return false;
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    day = qint32(date.toJulianDay());
    return true;
}

bool readTime(QByteArrayView text, qint32 &second)
{
    int h = 0, m = 0, s = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !readNumber(text.first(2), h)
        || !readNumber(text.sliced(3, 2), m) || !readNumber(text.sliced(6, 2), s) || h > 23
        || m > 59 || s > 59)
        return false;
    second = h * 3600 + m * 60 + s;
    return true;
}

} // namespace

CallsFile::Call CallsFile::Parsed::call(size_t row) const
{
    const Row &r = rows.at(row);
    const Caller &caller = callers.at(r.caller);
    return {QDate::fromJulianDay(r.day), QTime::fromMSecsSinceStartOfDay(r.second * 1000),
            caller.number, caller.name};
}

CallsFile::CallsFile(QString filePath)
    : m_filePath(std::move(filePath))
{ }

QByteArray CallsFile::header() { return Header.toByteArray(); }

QByteArray CallsFile::formatLine(const Call &call)
{
    QByteArray line(20, Qt::Uninitialized);
    char *at = line.data();
    appendDigits(at, call.date.year(), 4);
    *at++ = '-';
    appendDigits(at, call.date.month(), 2);
    *at++ = '-';
    appendDigits(at, call.date.day(), 2);
    *at++ = ',';
    appendDigits(at, call.time.hour(), 2);
    *at++ = ':';
    appendDigits(at, call.time.minute(), 2);
    *at++ = ':';
    appendDigits(at, call.time.second(), 2);
    *at++ = ',';
    appendQuoted(line, call.number);
    line += ',';
    appendQuoted(line, call.name);
    line += "\r\n";
    return line;
}

std::optional<QString> CallsFile::append(const InboundCall &call) const
{
    if (isSpecialFile(m_filePath))
        return specialFileError();
    QFile file(m_filePath);
    // O_APPEND: every write lands at the end, also when another Varnel appends meanwhile.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();

    QByteArray out;
    const qint64 size = file.size();
    if (size == 0) {
        out = header();
    } else {
        // A line cut short (a crash, a full disk) must not swallow the start of this one.
        char tail[2] = {};
        const qint64 tailSize = qMin<qint64>(size, 2);
        if (!file.seek(size - tailSize) || file.read(tail, tailSize) != tailSize)
            return file.errorString();
        if (tail[tailSize - 1] == '\r')
            out = "\n";
        else if (tail[tailSize - 1] != '\n')
            out = "\r\n";
    }
    out += formatLine({call.when.date(), call.when.time(), call.number, call.name});

    for (qsizetype done = 0; done < out.size();) {
        const qint64 written = file.write(out.constData() + done, out.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> CallsFile::read(Parsed &parsed) const
{
    parsed = {};
    if (isSpecialFile(m_filePath))
        return specialFileError();
    QFile file(m_filePath);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    parsed = parse(bytes);
    if (parsed.damaged > 0)
        qCInfo(lcHistory) << m_filePath << ": skipped" << parsed.damaged
                          << "lines that are no call";
    return std::nullopt;
}

CallsFile::Parsed CallsFile::parse(QByteArrayView bytes)
{
    Parsed parsed;
    if (bytes.startsWith(ByteOrderMark))
        bytes = bytes.sliced(ByteOrderMark.size());
    if (bytes.isEmpty())
        return parsed;
    // Lines of one caller share their number and name: each pair is decoded once, found by
    // its raw bytes, everything behind "YYYY-MM-DD,hh:mm:ss,".
    QHash<QByteArray, qint32> callerOf;
    constexpr qsizetype CallerAt = 20;
    // Counted first: growing (or squeezing) a list of 100,000 calls copies all of it.
    qsizetype lines = 0;
    for (const char *at = bytes.data(), *end = at + bytes.size();
         (at = static_cast<const char *>(std::memchr(at, '\n', end - at))); ++at)
        ++lines;
    parsed.rows.reserve(lines + 1);
    // Calls of one day follow each other.
    QByteArrayView lastDate;
    qint32 lastDay = 0;
    const auto readDay = [&](QByteArrayView date, qint32 &day) {
        if (!lastDate.isEmpty() && date == lastDate) {
            day = lastDay;
            return true;
        }
        if (!readDate(date, day))
            return false;
        lastDate = date;
        lastDay = day;
        return true;
    };

    const char *data = bytes.data();
    Fields fields;
    int count = 0;
    qsizetype pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        const qsizetype start = pos;
        Parsed::Row row {};

        // The common line, a caller seen before: the line's bytes after its time equal those
        // of a line already read whole, so they hold the same two fields.
        const auto *lf =
                static_cast<const char *>(std::memchr(data + pos, '\n', bytes.size() - pos));
        const qsizetype lineEnd = lf ? lf - data : bytes.size();
        const qsizetype contentEnd =
                lineEnd > pos && data[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        if (contentEnd - pos > CallerAt && data[pos + 10] == ',' && data[pos + 19] == ',') {
            const QByteArray key =
                    QByteArray::fromRawData(data + pos + CallerAt, contentEnd - pos - CallerAt);
            const auto it = callerOf.constFind(key);
            if (it != callerOf.cend() && readDay(bytes.sliced(pos, 10), row.day)
                && readTime(bytes.sliced(pos + 11, 8), row.second)) {
                row.caller = *it;
                parsed.rows.push_back(row);
                pos = lf ? lineEnd + 1 : bytes.size();
                first = false;
                continue;
            }
        }

        const bool read = readRecord(bytes, pos, fields, count);
        if (read && count == 1 && fields[0].begin == fields[0].end && !fields[0].quoted)
            continue; // an empty line
        const bool header = first && read && bytes.sliced(start).startsWith(Header.chopped(2));
        first = false;
        if (header)
            continue;
        const auto text = [&](int i) {
            return bytes.sliced(fields[i].begin, fields[i].end - fields[i].begin);
        };
        if (!read || count != 4 || fields[0].quoted || fields[1].quoted
            || !readDay(text(0), row.day) || !readTime(text(1), row.second)) {
            ++parsed.damaged;
            // Start again behind the first line end: a quote left open by a cut line must
            // not take the good lines after it along.
            pos = lf ? lineEnd + 1 : bytes.size();
            continue;
        }
        const qsizetype keyBegin = fields[2].begin - (fields[2].quoted ? 1 : 0);
        const qsizetype keyEnd = fields[3].end + (fields[3].quoted ? 1 : 0);
        const QByteArray key = QByteArray::fromRawData(data + keyBegin, keyEnd - keyBegin);
        auto it = callerOf.constFind(key);
        if (it == callerOf.cend()) {
            it = callerOf.insert(QByteArray(key.constData(), key.size()),
                                 qint32(parsed.callers.size()));
            parsed.callers.append({fieldText(bytes, fields[2]), fieldText(bytes, fields[3])});
        }
        row.caller = *it;
        parsed.rows.push_back(row);
    }
    return parsed;
}
