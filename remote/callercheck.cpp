#include "callercheck.h"

#include "callerid.h"
#include "ringscanner.h"

#include <array>

namespace {

constexpr char KeyCodeMark = 16;

// Final result codes of Hayes and V.250 modems; CONNECT and the like carry more words behind.
constexpr std::array<QByteArrayView, 10> ReplyWords = {
        "OK",          "ERROR",        "CONNECT",   "NO CARRIER", "BUSY",
        "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "VCON",       "FCERROR"};
// Rockwell modems report the cadence of a distinctive ring; it is not about the caller.
constexpr std::array<QByteArrayView, 2> RingReports = {"DRON", "DROF"};
// How caller identification lines begin, Varnel's tags and other modems' words.
constexpr std::array<QByteArrayView, 10> CallerWords = {
        "NMBR", "DDN_NMBR", "NAME", "DATE", "TIME", "MESG", "CALLER", "CID", "+CLIP", "+CNIP"};

bool startsWithWord(QByteArrayView line, QByteArrayView word)
{
    return line.size() >= word.size()
            && line.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

bool holdsDigitRun(QByteArrayView line, int length)
{
    int run = 0;
    for (const char c : line) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run >= length)
            return true;
    }
    return false;
}

} // namespace

void CallerCheck::feed(QByteArrayView bytes)
{
    for (const char byte : bytes) {
        if (m_over)
            return;
        if (m_keyCode) {
            m_keyCode = false;
        } else if (byte == KeyCodeMark) {
            m_keyCode = true;
        } else if (byte == '\r' || byte == '\n') {
            endLine();
        } else if (m_partial.size() < MaxLineLength) {
            m_partial += byte;
        }
    }
}

void CallerCheck::endLine()
{
    if (m_partial.isEmpty())
        return;
    const Line line {m_partial, kindOf(m_partial)};
    m_partial.clear();
    if (line.kind == Kind::Ring)
        ++m_rings;
    if (m_rings == 0) {
        if (m_lines.size() == MaxLinesBeforeRing)
            m_lines.removeFirst();
        m_lines.append(line);
        return;
    }
    if (m_lines.size() < MaxLines)
        m_lines.append(line);
    else
        ++m_leftOut;
    // The second RING ends the call's block; a RING left out still counts.
    if (m_rings == 2)
        m_over = true;
}

CallerCheck::Kind CallerCheck::kindOf(QByteArrayView line)
{
    if (RingScanner::isRing(line))
        return Kind::Ring;
    if (CallerId::readsLine(line))
        return Kind::CallerId;
    const QByteArrayView text = QByteArrayView(line).trimmed();
    if (startsWithWord(text, "AT"))
        return Kind::Reply;
    for (const QByteArrayView word : ReplyWords) {
        if (startsWithWord(text, word) && (text.size() == word.size() || text[word.size()] == ' '))
            return Kind::Reply;
    }
    for (const QByteArrayView word : RingReports) {
        if (startsWithWord(text, word))
            return Kind::Reply;
    }
    for (const QByteArrayView word : CallerWords) {
        if (startsWithWord(text, word))
            return Kind::Unread;
    }
    return holdsDigitRun(text, 4) ? Kind::Unread : Kind::Other;
}

CallerCheck::Finding CallerCheck::finding() const
{
    if (m_rings == 0)
        return Finding::NoCall;
    bool read = false;
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Unread)
            return Finding::Unread;
        read = read || line.kind == Kind::CallerId;
    }
    return read ? Finding::Understood : Finding::NoCallerId;
}

QString CallerCheck::shown(QByteArrayView line)
{
    QString text;
    text.reserve(line.size());
    for (const char byte : line) {
        const auto value = uchar(byte);
        if (value < 0x20 || value == 0x7f)
            text += QStringLiteral("<0x%1>").arg(value, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(byte);
    }
    return text;
}

QString CallerCheck::report() const
{
    QString text;
    for (const Line &line : m_lines)
        text += shown(line.text) + u'\n';
    if (m_leftOut > 0)
        text += QStringLiteral("(%1 more lines left out)\n").arg(m_leftOut);
    return text;
}
