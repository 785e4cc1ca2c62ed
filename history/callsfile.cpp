#include "callsfile.h"

#include "historylog.h"

#include <common/csvfield.h>
#include <common/regularfile.h>
#include <common/wholefile.h>

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <array>
#include <cstring>

#ifdef Q_OS_UNIX
#    include <sys/stat.h>
#endif

namespace {

constexpr QByteArrayView Header = "date,time,number,name,outcome,message,network_name\r\n";
// The header of the files written before outcomes were kept: four fields a line.
constexpr QByteArrayView OldHeader = "date,time,number,name";
constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";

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

using Fields = std::array<Field, 7>;

// A reader of its own, not the contacts' CSV tokenizer: it works on the raw bytes without
// decoding them, which keeps a 100,000-line history quick to open.
// Reads one record from pos and leaves pos behind its line end. False when the bytes are not
// a record of at most seven fields, such as an open quote or text behind a closing one.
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

// QString::fromUtf8 drops a byte order mark at the start, so a name beginning with U+FEFF
// would lose it at each reading; this keeps the text as it was written.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QString fieldText(QByteArrayView bytes, const Field &field)
{
    const QByteArrayView raw = bytes.sliced(field.begin, field.end - field.begin);
    if (!field.escapes)
        return decodeUtf8(raw);
    return decodeUtf8(raw.toByteArray().replace("\"\"", "\""));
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

qsizetype countLines(QByteArrayView bytes)
{
    qsizetype lines = 0;
    for (const char *at = bytes.data(), *end = at + bytes.size();
         (at = static_cast<const char *>(std::memchr(at, '\n', end - at))); ++at)
        ++lines;
    return lines;
}

// The shape of a call: four fields (a line written before outcomes were kept) or seven, the
// date and time unquoted. Their values are checked by the caller.
bool isCallRecord(const Fields &fields, int count)
{
    return (count == 4 || count == 7) && !fields[0].quoted && !fields[1].quoted;
}

// A record the reader takes as a call.
bool isCall(QByteArrayView bytes, const Fields &fields, int count)
{
    const auto text = [&](int i) {
        return bytes.sliced(fields[i].begin, fields[i].end - fields[i].begin);
    };
    qint32 day = 0, second = 0;
    return isCallRecord(fields, count) && readDate(text(0), day) && readTime(text(1), second)
            && (count == 4 || CallOutcomes::fromName(fieldText(bytes, fields[4])));
}

// Where the old header ends in bytes (behind a byte order mark, before its line end), or -1
// when the bytes do not begin with it.
qsizetype oldHeaderEnd(QByteArrayView bytes)
{
    const qsizetype at = bytes.startsWith(ByteOrderMark) ? ByteOrderMark.size() : 0;
    const qsizetype end = at + OldHeader.size();
    if (!bytes.sliced(at).startsWith(OldHeader)
        || (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n'))
        return -1;
    return end;
}

// One pass over the bytes of calls.csv, building the rows and the callers they share.
class HistoryReader
{
public:
    explicit HistoryReader(QByteArrayView bytes)
        : m_bytes(bytes)
    { }

    CallsFile::Parsed read()
    {
        if (m_bytes.isEmpty())
            return {};
        // Counted first: growing (or squeezing) a list of 100,000 calls copies all of it.
        m_parsed.rows.reserve(countLines(m_bytes) + 1);
        bool first = true;
        while (m_pos < m_bytes.size()) {
            const qsizetype start = m_pos;
            findLineEnd();
            if (readKnownCaller()) {
                first = false;
                continue;
            }
            const bool read = readRecord(m_bytes, m_pos, m_fields, m_count);
            if (read && m_count == 1 && m_fields[0].begin == m_fields[0].end
                && !m_fields[0].quoted)
                continue; // an empty line
            const QByteArrayView line = m_bytes.sliced(start, m_contentEnd - start);
            const bool header = first && read && (line == Header.chopped(2) || line == OldHeader);
            first = false;
            if (header)
                continue;
            if (!read || !addRecord()) {
                ++m_parsed.damaged;
                // Start again behind the first line end: a quote left open by a cut line must
                // not take the good lines after it along.
                m_pos = m_lineEnd < m_bytes.size() ? m_lineEnd + 1 : m_bytes.size();
            }
        }
        return std::move(m_parsed);
    }

private:
    // The line from m_pos: where its LF stands (or the end of the bytes) and where its text
    // ends, before a CR.
    void findLineEnd()
    {
        const char *data = m_bytes.data();
        const auto *lf = static_cast<const char *>(
                std::memchr(data + m_pos, '\n', m_bytes.size() - m_pos));
        m_lineEnd = lf ? lf - data : m_bytes.size();
        m_contentEnd = m_lineEnd > m_pos && data[m_lineEnd - 1] == '\r' ? m_lineEnd - 1
                                                                        : m_lineEnd;
    }

    // The common line, a caller seen before: the line's bytes after its time equal those of
    // a line already read whole, so they hold the same fields.
    bool readKnownCaller()
    {
        const char *data = m_bytes.data();
        if (m_contentEnd - m_pos <= CallerAt || data[m_pos + 10] != ',' || data[m_pos + 19] != ',')
            return false;
        const QByteArray key =
                QByteArray::fromRawData(data + m_pos + CallerAt, m_contentEnd - m_pos - CallerAt);
        const auto it = m_callerOf.constFind(key);
        CallsFile::Parsed::Row row {};
        if (it == m_callerOf.cend() || !readDay(m_bytes.sliced(m_pos, 10), row.day)
            || !readTime(m_bytes.sliced(m_pos + 11, 8), row.second))
            return false;
        row.caller = *it;
        m_parsed.rows.push_back(row);
        m_pos = m_lineEnd < m_bytes.size() ? m_lineEnd + 1 : m_bytes.size();
        return true;
    }

    // The record just read, when it is a call: four fields (a line written before outcomes
    // were kept) or seven, an unquoted date and time, an outcome of a known word.
    bool addRecord()
    {
        CallsFile::Parsed::Row row {};
        if (!isCallRecord(m_fields, m_count) || !readDay(text(0), row.day)
            || !readTime(text(1), row.second))
            return false;
        const Field &number = m_fields[2];
        const Field &last = m_fields[m_count - 1];
        const qsizetype keyBegin = number.begin - (number.quoted ? 1 : 0);
        const qsizetype keyEnd = last.end + (last.quoted ? 1 : 0);
        const QByteArray key =
                QByteArray::fromRawData(m_bytes.data() + keyBegin, keyEnd - keyBegin);
        auto it = m_callerOf.constFind(key);
        if (it == m_callerOf.cend()) {
            CallsFile::Parsed::Caller caller {sharedText(number), sharedText(m_fields[3])};
            if (m_count == 7) {
                const std::optional<CallOutcome> outcome =
                        CallOutcomes::fromName(fieldText(m_bytes, m_fields[4]));
                if (!outcome)
                    return false;
                caller.outcome = *outcome;
                caller.message = sharedText(m_fields[5]);
                caller.networkName = sharedText(m_fields[6]);
            }
            it = m_callerOf.insert(QByteArray(key.constData(), key.size()),
                                   qint32(m_parsed.callers.size()));
            m_parsed.callers.append(std::move(caller));
        }
        row.caller = *it;
        m_parsed.rows.push_back(row);
        return true;
    }

    // A field's text, decoded once for the whole file: one caller's lines differ by their
    // outcome, and each would otherwise decode and hold the same number and name again.
    QString sharedText(const Field &field)
    {
        if (field.begin == field.end)
            return {};
        const QByteArray raw = QByteArray::fromRawData(m_bytes.data() + field.begin,
                                                       field.end - field.begin);
        auto it = m_texts.constFind(raw);
        if (it == m_texts.cend())
            it = m_texts.insert(QByteArray(raw.constData(), raw.size()),
                                fieldText(m_bytes, field));
        return *it;
    }

    QByteArrayView text(int field) const
    {
        return m_bytes.sliced(m_fields[field].begin, m_fields[field].end - m_fields[field].begin);
    }

    // Calls of one day follow each other: the last date read is kept.
    bool readDay(QByteArrayView date, qint32 &day)
    {
        if (!m_lastDate.isEmpty() && date == m_lastDate) {
            day = m_lastDay;
            return true;
        }
        if (!readDate(date, day))
            return false;
        m_lastDate = date;
        m_lastDay = day;
        return true;
    }

    // Where a line's number begins, behind "YYYY-MM-DD,hh:mm:ss,".
    static constexpr qsizetype CallerAt = 20;

    QByteArrayView m_bytes;
    CallsFile::Parsed m_parsed;
    // Lines of one caller share everything behind their time: it is decoded once, found by its
    // raw bytes.
    QHash<QByteArray, qint32> m_callerOf;
    QHash<QByteArray, QString> m_texts; // by a field's raw bytes, quotes doubled as written
    QByteArrayView m_lastDate;
    qint32 m_lastDay = 0;
    Fields m_fields;
    int m_count = 0;
    qsizetype m_pos = 0;
    qsizetype m_lineEnd = 0;
    qsizetype m_contentEnd = 0;
};

} // namespace

CallsFile::Call CallsFile::Parsed::call(size_t row) const
{
    const Row &r = rows.at(row);
    const Caller &caller = callers.at(r.caller);
    return {QDate::fromJulianDay(r.day), QTime::fromMSecsSinceStartOfDay(r.second * 1000),
            caller.number,
            caller.name,
            caller.outcome,
            caller.message,
            caller.networkName};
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
    CsvField::append(line, call.number, CsvField::Quoting::Always);
    line += ',';
    CsvField::append(line, call.name, CsvField::Quoting::Always);
    line += ',';
    line += CallOutcomes::name(call.outcome).toLatin1();
    line += ',';
    CsvField::append(line, call.message, CsvField::Quoting::Always);
    line += ',';
    CsvField::append(line, call.networkName, CsvField::Quoting::Always);
    line += "\r\n";
    return line;
}

// The file kept open between calls, and what it was when this program last wrote to it.
struct CallsFile::Appending
{
    QFile file;
#ifdef Q_OS_UNIX
    struct stat left = {};
#endif

    // The path names the file kept open, unchanged since this program wrote to it: not
    // replaced, removed, emptied or written by another program meanwhile.
    bool isCurrent(const QString &path)
    {
#ifdef Q_OS_UNIX
        struct stat now = {};
        return ::stat(QFile::encodeName(path).constData(), &now) == 0 && now.st_dev == left.st_dev
                && now.st_ino == left.st_ino && now.st_size == left.st_size
                && now.st_mtim.tv_sec == left.st_mtim.tv_sec
                && now.st_mtim.tv_nsec == left.st_mtim.tv_nsec;
#else
        Q_UNUSED(path);
        return false;
#endif
    }

    bool remember()
    {
#ifdef Q_OS_UNIX
        return ::fstat(file.handle(), &left) == 0;
#else
        return true;
#endif
    }
};

std::optional<QString> CallsFile::openForAppending(QByteArray &lead) const
{
    m_appending.reset();
    if (RegularFile::isSpecial(m_filePath))
        return RegularFile::specialError();
    // A line of seven fields must not follow the old header: spreadsheets would take the
    // first four columns' names for all.
    if (const std::optional<QString> error = upgrade())
        return error;
    auto appending = std::make_shared<Appending>();
    QFile &file = appending->file;
    file.setFileName(m_filePath);
    // O_APPEND: every write lands at the end, also when another Varnel appends meanwhile.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();

    const qint64 size = file.size();
    if (size == 0) {
        lead = header();
    } else {
        // A line cut short (a crash, a full disk) must not swallow the start of this one.
        char tail[2] = {};
        const qint64 tailSize = qMin<qint64>(size, 2);
        if (!file.seek(size - tailSize) || file.read(tail, tailSize) != tailSize)
            return file.errorString();
        if (tail[tailSize - 1] == '\r')
            lead = "\n";
        else if (tail[tailSize - 1] != '\n')
            lead = "\r\n";
    }
    m_appending = std::move(appending);
    return std::nullopt;
}

std::optional<QString> CallsFile::append(const Call &call) const
{
    // One look at the path per call; the checks, the upgrade and the opening only when the
    // file is not the one this program left (the first call, or someone else changed it).
    QByteArray out;
    if (!m_appending || !m_appending->isCurrent(m_filePath)) {
        if (const std::optional<QString> error = openForAppending(out))
            return error;
    }
    out += formatLine(call);

    QFile &file = m_appending->file;
    for (qsizetype done = 0; done < out.size();) {
        const qint64 written = file.write(out.constData() + done, out.size() - done);
        if (written <= 0) {
            // Part of a line may be in the file: the next call looks at its end again.
            const QString error = file.errorString();
            m_appending.reset();
            return error;
        }
        done += written;
    }
    if (!m_appending->remember())
        m_appending.reset();
    return std::nullopt;
}

std::optional<QString> CallsFile::upgrade() const
{
    if (RegularFile::isSpecial(m_filePath))
        return RegularFile::specialError();
    QFile file(m_filePath);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Only the start is read on each append; the whole file once, when it is to be upgraded.
    QByteArray bytes = file.read(ByteOrderMark.size() + OldHeader.size() + 1);
    if (oldHeaderEnd(bytes) < 0)
        return std::nullopt;
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    file.close();
    if (const std::optional<QString> error = WholeFile::save(m_filePath, upgraded(bytes)))
        return error;
    qCInfo(lcHistory) << m_filePath << ": upgraded to the header" << Header.chopped(2);
    return std::nullopt;
}

QByteArray CallsFile::upgraded(QByteArrayView bytes)
{
    qsizetype pos = oldHeaderEnd(bytes);
    if (pos < 0)
        return bytes.toByteArray();
    const qsizetype n = bytes.size();
    QByteArray out;
    // Three commas a line; a history of short lines grows by a tenth at most.
    out.reserve(n + n / 8 + Header.size());
    out += bytes.first(pos - OldHeader.size()); // a byte order mark stays
    out += Header.chopped(2);
    Fields fields;
    int count = 0;
    while (pos < n) {
        const qsizetype start = pos;
        const bool read = readRecord(bytes, pos, fields, count);
        if (read && count == 1 && fields[0].begin == fields[0].end && !fields[0].quoted) {
            out += bytes.sliced(start, pos - start); // an empty line, or the header's line end
            continue;
        }
        if (read && isCall(bytes, fields, count)) {
            if (count == 4) {
                // The line's own bytes, values and line end alike, with three empty fields.
                const Field &name = fields[3];
                const qsizetype valuesEnd = name.end + (name.quoted ? 1 : 0);
                out += bytes.sliced(start, valuesEnd - start);
                out += ",,,";
                out += bytes.sliced(valuesEnd, pos - valuesEnd);
            } else {
                out += bytes.sliced(start, pos - start);
            }
            continue;
        }
        // Anything else is kept byte for byte. The reader skips such a line up to its LF, so
        // this goes on from there too, and both take the lines after it alike.
        const char *lf =
                static_cast<const char *>(std::memchr(bytes.data() + start, '\n', n - start));
        pos = lf ? lf - bytes.data() + 1 : n;
        out += bytes.sliced(start, pos - start);
    }
    return out;
}

std::optional<QString> CallsFile::read(Parsed &parsed) const
{
    parsed = {};
    QByteArray bytes;
    if (auto error = WholeFile::read(m_filePath, bytes))
        return error;
    parsed = parse(bytes);
    if (parsed.damaged > 0)
        qCInfo(lcHistory) << m_filePath << ": skipped" << parsed.damaged
                          << "lines that are no call";
    return std::nullopt;
}

CallsFile::Parsed CallsFile::parse(QByteArrayView bytes)
{
    if (bytes.startsWith(ByteOrderMark))
        bytes = bytes.sliced(ByteOrderMark.size());
    return HistoryReader(bytes).read();
}
