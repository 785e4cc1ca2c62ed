#include "callerid.h"

#include "phonebook/phonebook.h"
#include "remote/fields.h"
#include "remotelog.h"

namespace {

constexpr QStringView Tag = u"NMBR = ";
constexpr QChar KeyCodeMark = QChar(16);

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The longest end of text that could be the beginning of a tag the next notification completes.
QString possibleTagStart(QStringView text)
{
    for (qsizetype n = qMin(text.size(), Tag.size() - 1); n > 0; --n) {
        if (Tag.startsWith(text.last(n)))
            return text.last(n).toString();
    }
    return {};
}

} // namespace

CallerId::CallerId(Fields &fields, const PhoneBook &book, Clock clock)
    : m_fields(fields)
    , m_book(book)
    , m_clock(std::move(clock))
{ }

void CallerId::ScanCallerId(QByteArrayView batchText)
{
    QString batch = QString::fromLatin1(batchText);
    // The receive path leaves the byte 16 of a key code in the batch but takes the key away;
    // dropping the mark too gives back the modem's own text, even where a key press fell
    // inside a tag or a number.
    batch.remove(KeyCodeMark);

    // Older text first: an open number line, or the start of a tag cut at the last notification.
    QString text = m_callerText.isEmpty() ? m_tagStart + batch : m_callerText + batch;
    m_callerText.clear();
    m_tagStart.clear();

    // Several calls' lines may share one notification; each gets its entry.
    QStringView rest = text;
    for (;;) {
        const qsizetype tagAt = rest.indexOf(Tag);
        if (tagAt < 0) {
            m_tagStart = possibleTagStart(rest);
            return;
        }
        rest = rest.sliced(tagAt + Tag.size());
        const qsizetype lineEnd = rest.first(qMin(rest.size(), MaxNumberLine + 1)).indexOf(u'\r');
        if (lineEnd >= 0) {
            listCaller(rest.first(lineEnd));
            rest = rest.sliced(lineEnd + 1);
        } else if (rest.size() > MaxNumberLine) {
            // No caller's number is this long: a modem that never ends the line must not make
            // the program hold and rescan all of it. The line is dropped where it passes the
            // bound, however it was cut into notifications, and the search for the next tag
            // goes on from there.
            qCWarning(lcRemote) << "dropped a caller number line longer than" << MaxNumberLine
                                << "characters";
            rest = rest.sliced(MaxNumberLine + 1);
        } else {
            // The number goes on in a later notification; it keeps its tag at the front.
            m_callerText = Tag.toString() + rest.toString();
            return;
        }
    }
}

void CallerId::listCaller(QStringView line)
{
    QStringView caller = line;
    while (!caller.isEmpty() && !isAsciiDigit(caller.back()))
        caller.chop(1);

    InboundCall call;
    call.when = m_clock();
    if (caller.isEmpty()) {
        // No number at all, as for a private or unavailable caller ("P", "O"): the modem's
        // own word is what the user can see of the call.
        call.number = line.trimmed().toString();
    } else {
        call.number = caller.toString();
        if (const auto slot = m_book.slotForCaller(call.number))
            call.name = m_book.BookNames(*slot);
    }
    call.entry = QLatin1Char('(') + call.when.time().toString(u"hh:mm:ss") + QLatin1StringView(") ")
            + call.caller();
    qCDebug(lcRemote) << "inbound call" << call.entry;
    m_fields.addInboundCall(call);
}

void CallerId::RecallCaller(const InboundCall &call)
{
    m_fields.setToDial(call.number);
    m_fields.setToName(call.name);
}
