#include "recentcalls.h"

#include <QFile>

namespace RecentCalls {

namespace {
// About 200 calls of the usual length; grown when the tail holds fewer calls than asked.
constexpr qint64 FirstTail = 32 * 1024;
} // namespace

std::optional<QString> read(const QString &path, int count, CallsFile::Parsed &parsed)
{
    parsed = {};
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const qint64 size = file.size();
    for (qint64 tail = FirstTail;; tail *= 2) {
        const qint64 from = std::max<qint64>(0, size - tail);
        if (!file.seek(from))
            return file.errorString();
        const QByteArray bytes = file.read(size - from);
        if (bytes.size() != size - from)
            return file.errorString();
        QByteArrayView text = bytes;
        if (from > 0) {
            // The first line is cut (or a whole one, when the cut falls on a line end: it is
            // read in the next, longer tail if it is needed).
            const qsizetype lf = text.indexOf('\n');
            text = lf < 0 ? QByteArrayView() : text.sliced(lf + 1);
        }
        parsed = CallsFile::parse(text);
        // One call more than asked: the first line of a tail may be the end of a quoted
        // field that ran over lines, read as a call of its own.
        if (from == 0 || parsed.rows.size() > size_t(count))
            break;
    }
    if (parsed.rows.size() > size_t(count))
        parsed.rows.erase(parsed.rows.begin(), parsed.rows.end() - count);
    return std::nullopt;
}

} // namespace RecentCalls
