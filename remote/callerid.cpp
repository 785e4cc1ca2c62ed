#include "callerid.h"

#include "phonebook/phonebook.h"
#include "remote/fields.h"
#include "remotelog.h"

namespace {

constexpr QByteArrayView Tag = "NMBR = ";
constexpr char KeyCodeMark = 16;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Whether position at of text starts a line; textStartsLine tells it for position 0.
bool startsLine(QByteArrayView text, qsizetype at, bool textStartsLine)
{
    return at == 0 ? textStartsLine : isLineEnd(text[at - 1]);
}

// The first tag in text that begins a line, or -1. A tag elsewhere is text of another line:
// the network's name may hold "NMBR = ", and it must not forge a second call.
qsizetype lineTag(QByteArrayView text, bool textStartsLine)
{
    for (qsizetype at = text.indexOf(Tag); at >= 0; at = text.indexOf(Tag, at + 1)) {
        if (startsLine(text, at, textStartsLine))
            return at;
    }
    return -1;
}

// The longest end of text that begins a line and could be the beginning of a tag the next
// notification completes.
QByteArrayView possibleTagStart(QByteArrayView text, bool textStartsLine)
{
    for (qsizetype n = qMin(text.size(), Tag.size() - 1); n > 0; --n) {
        if (Tag.startsWith(text.last(n)) && startsLine(text, text.size() - n, textStartsLine))
            return text.last(n);
    }
    return {};
}

} // namespace

CallerId::CallerId(Fields &fields, const PhoneBook &book, Clock clock)
    : m_fields(fields)
    , m_book(book)
    , m_clock(std::move(clock))
{ }

QString CallerId::CallerText() const { return QString::fromLatin1(m_callerText); }

void CallerId::ScanCallerId(QByteArrayView batchText)
{
    // Every notification passes here, most of them a few bytes with no tag in sight. With no
    // line open and no "N" a tag could start with, there is nothing to find; otherwise the
    // bytes are scanned where they lie unless older text or a key code mark is in the way.
    const bool lineOpen = !m_callerText.isEmpty() || !m_tagStart.isEmpty();
    bool mark = false;
    bool tagLetter = false;
    for (const char byte : batchText) {
        mark |= byte == KeyCodeMark;
        tagLetter |= byte == Tag.front();
    }
    // Held text begins a line: an open number line starts with its tag, a cut tag is kept
    // only where a line begins.
    bool textStartsLine = lineOpen || m_atLineStart;
    for (qsizetype i = batchText.size() - 1; i >= 0; --i) {
        if (batchText[i] != KeyCodeMark) {
            m_atLineStart = isLineEnd(batchText[i]);
            break;
        }
    }
    if (!lineOpen && !mark && !tagLetter)
        return;
    const QByteArrayView text = (lineOpen || mark) ? withHeldText(batchText) : batchText;
    scanLines(text, textStartsLine);
}

void CallerId::scanLines(QByteArrayView text, bool textStartsLine)
{
    // Several calls' lines may share one notification; each gets its entry.
    for (;;) {
        const qsizetype tagAt = lineTag(text, textStartsLine);
        if (tagAt < 0) {
            if (const QByteArrayView start = possibleTagStart(text, textStartsLine);
                !start.isEmpty())
                m_tagStart.append(start);
            return;
        }
        text = text.sliced(tagAt + Tag.size());
        const qsizetype lineEnd = text.first(qMin(text.size(), MaxNumberLine + 1)).indexOf('\r');
        if (lineEnd >= 0) {
            listCaller(text.first(lineEnd));
            text = text.sliced(lineEnd + 1);
            textStartsLine = true;
        } else if (text.size() > MaxNumberLine) {
            // No caller's number is this long: a modem that never ends the line must not make
            // the program hold and rescan all of it. The line is dropped where it passes the
            // bound, however it was cut into notifications, and the search for the next tag
            // goes on from there.
            qCWarning(lcRemote) << "dropped a caller number line longer than" << MaxNumberLine
                                << "characters";
            text = text.sliced(MaxNumberLine + 1);
            textStartsLine = false;
        } else {
            // The number goes on in a later notification; it keeps its tag at the front.
            m_callerText.append(Tag).append(text);
            return;
        }
    }
}

// Older text first: an open number line, or the start of a tag cut at the last notification.
// The receive path leaves the byte 16 of a key code in the batch but takes the key away;
// dropping the mark too gives back the modem's own text, even where a key press fell inside a
// tag or a number.
QByteArrayView CallerId::withHeldText(QByteArrayView batchText)
{
    m_text.resize(0); // keeps its room: no allocation per notification
    m_text += m_callerText.isEmpty() ? m_tagStart : m_callerText;
    for (const char byte : batchText) {
        if (byte != KeyCodeMark)
            m_text += byte;
    }
    m_callerText.resize(0);
    m_tagStart.resize(0);
    return m_text;
}

void CallerId::listCaller(QByteArrayView line)
{
    QByteArrayView caller = line;
    while (!caller.isEmpty() && !isAsciiDigit(caller.back()))
        caller.chop(1);

    InboundCall call;
    call.when = m_clock();
    if (caller.isEmpty()) {
        // No number at all, as for a private or unavailable caller ("P", "O"): the modem's
        // own word is what the user can see of the call.
        call.number = QString::fromLatin1(line).trimmed();
    } else {
        call.number = QString::fromLatin1(caller);
        if (const auto slot = m_book.slotForCaller(call.number)) {
            call.slot = *slot;
            call.name = m_book.BookNames(*slot);
            call.bookNumber = m_book.BookNumbers(*slot);
        }
    }
    call.entry = QLatin1Char('(') + call.when.time().toString(u"hh:mm:ss") + QLatin1StringView(") ")
            + call.caller();
    qCDebug(lcRemote) << "inbound call" << call.entry;
    m_fields.addInboundCall(call);
}

void CallerId::RecallCaller(const InboundCall &call)
{
    // A deleted entry keeps its slot, so it still holds what matched. A book read again since
    // may have given the slot to another entry: the number received is then the one known to
    // reach the caller.
    const bool slotHoldsIt = call.slot >= 0 && m_book.BookNames(call.slot) == call.name
            && m_book.BookNumbers(call.slot) == call.bookNumber;
    m_fields.setToDial(slotHoldsIt ? call.bookNumber : call.number);
    m_fields.setToName(call.name);
}
