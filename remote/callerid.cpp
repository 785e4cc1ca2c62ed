#include "callerid.h"

#include "phonebook/phonebook.h"
#include "remote/fields.h"
#include "remotelog.h"

#include <array>

namespace {

constexpr char KeyCodeMark = 16;

// In the order of CallerId::Tag.
constexpr std::array<QByteArrayView, 6> TagWords = {"NMBR", "DDN_NMBR", "NAME",
                                                    "DATE", "TIME", "MESG"};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isTagLetter(char c) { return c == 'N' || c == 'D' || c == 'T' || c == 'M'; }

// The word, "=" with a space on either side, and the line's text behind it.
qsizetype lineBound(QByteArrayView word) { return word.size() + 3 + CallerId::MaxNumberLine; }

QByteArrayView trimmedStart(QByteArrayView text)
{
    while (!text.isEmpty() && text.front() == ' ')
        text = text.sliced(1);
    return text;
}

QString networkText(QByteArrayView value) { return QString::fromLatin1(value).trimmed(); }

} // namespace

CallerId::CallerId(Fields &fields, const PhoneBook &book, Clock clock)
    : m_fields(fields)
    , m_book(book)
    , m_clock(std::move(clock))
{ }

QString CallerId::CallerText() const
{
    const bool numberLine = m_holding && m_valueAt > 0 && (m_tag == Nmbr || m_tag == DdnNmbr);
    return numberLine ? QString::fromLatin1(m_line) : QString();
}

bool CallerId::readsLine(QByteArrayView line)
{
    for (const QByteArrayView word : TagWords) {
        if (line.startsWith(word))
            return line.size() <= lineBound(word)
                    && trimmedStart(line.sliced(word.size())).startsWith('=');
    }
    return false;
}

void CallerId::ScanCallerId(QByteArrayView batchText)
{
    // Every notification passes here, most of them a few bytes of replies, voice data or a
    // line that is none of ours: one pass, and only a line that begins like a tag is held.
    // The receive path leaves the byte 16 of a key code in the batch but takes the key away;
    // skipping the mark too gives back the modem's own text, even where a key press fell
    // inside a tag or a number.
    for (const char byte : batchText) {
        if (isLineEnd(byte)) {
            if (m_holding)
                endLine();
            m_atLineStart = true;
        } else if (byte == KeyCodeMark) {
            continue;
        } else if (m_atLineStart) {
            m_atLineStart = false;
            if (isTagLetter(byte))
                startLine(byte);
        } else if (m_holding) {
            m_holding = holdByte(byte);
        }
    }
}

void CallerId::ring() { endBlock(); }

void CallerId::startLine(char byte)
{
    m_holding = true;
    m_line.resize(0); // keeps its room: no allocation per line
    m_line += byte;
    m_tag = NoTag;
    m_valueAt = 0;
}

bool CallerId::holdByte(char byte)
{
    m_line += byte;
    if (m_tag == NoTag) {
        // No tag word begins another one, so at most one can match a whole word.
        for (qsizetype t = 0; t < qsizetype(TagWords.size()); ++t) {
            if (TagWords[t].startsWith(m_line)) {
                if (TagWords[t].size() == m_line.size())
                    m_tag = Tag(t);
                return true;
            }
        }
        return false;
    }
    if (m_line.size() > lineBound(TagWords[m_tag])) {
        // No caller's line is this long: a modem that never ends the line must not make the
        // program hold all of it. The line is dropped where it passes the bound, however it
        // was cut into notifications, and nothing more of it is looked at.
        if (m_valueAt == 0)
            return false;
        if (m_tag == Nmbr || m_tag == DdnNmbr)
            qCWarning(lcRemote) << "dropped a caller number line longer than" << MaxNumberLine
                                << "characters";
        else
            qCWarning(lcRemote) << "dropped a caller identification line longer than"
                                << MaxNumberLine << "characters";
        return false;
    }
    if (m_valueAt > 0)
        return true;
    if (byte == '=') {
        m_valueAt = m_line.size();
        return true;
    }
    return byte == ' ';
}

void CallerId::endLine()
{
    m_holding = false;
    if (m_valueAt > 0)
        takeLine(m_tag, trimmedStart(QByteArrayView(m_line).sliced(m_valueAt)));
}

void CallerId::takeLine(Tag tag, QByteArrayView value)
{
    const quint8 bit = quint8(1u << tag);
    if (m_seen & bit)
        endBlock();
    m_seen |= bit;

    InboundCall call = m_call;
    switch (tag) {
    case Nmbr:
    case DdnNmbr:
        if (!m_listed) {
            m_listed = true;
            m_call.when = m_clock();
            setNumber(m_call, value);
            qCDebug(lcRemote) << "inbound call" << m_call.entry;
            m_fields.addInboundCall(m_call);
            return;
        }
        if (tag == DdnNmbr)
            return;
        setNumber(call, value);
        break;
    case Name:
        call.networkName = networkText(value);
        break;
    case Date:
        call.networkDate = networkText(value);
        break;
    case Time:
        call.networkTime = networkText(value);
        break;
    case Mesg:
        call.message = networkText(value);
        break;
    case NoTag:
        return;
    }
    const bool changed = call.number != m_call.number || call.networkName != m_call.networkName
            || call.networkDate != m_call.networkDate || call.networkTime != m_call.networkTime
            || call.message != m_call.message;
    m_call = call;
    if (m_listed && changed) {
        qCDebug(lcRemote) << "inbound call" << m_call.entry << "updated by" << TagWords[tag];
        m_fields.updateInboundCall(m_call);
    }
}

// The number is the value up to its last digit; behind it the modem may put more words.
void CallerId::setNumber(InboundCall &call, QByteArrayView value) const
{
    QByteArrayView caller = value;
    while (!caller.isEmpty() && !isAsciiDigit(caller.back()))
        caller.chop(1);

    call.slot = -1;
    call.name.clear();
    call.bookNumber.clear();
    if (caller.isEmpty()) {
        // No number at all, as for a private or unavailable caller ("P", "O"): the modem's
        // own word is what the user can see of the call.
        call.number = QString::fromLatin1(value).trimmed();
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
}

void CallerId::endBlock()
{
    m_seen = 0;
    m_listed = false;
    m_call = InboundCall();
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
