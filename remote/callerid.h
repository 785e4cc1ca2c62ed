#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

class Fields;
struct InboundCall;
class PhoneBook;

// Finds the caller's number in what the modem reports on an incoming call, lists the call
// with its time (and the caller's phone book name when known) at the top of the inbound
// calls, and puts a listed caller back into the fields.
class CallerId
{
public:
    using Clock = std::function<QDateTime()>;

    // The most characters a number line may hold between its tag and its CR; a longer one is
    // dropped. Far above any real number (fifteen digits at most, with a few words of the
    // modem's), so only a faulty line reaches it.
    static constexpr qsizetype MaxNumberLine = 256;

    explicit CallerId(
            Fields &fields, const PhoneBook &book,
            Clock clock = [] { return QDateTime::currentDateTime(); });

    // The bytes of one port notification, each byte one Latin-1 character, key code marks
    // (byte 16) included.
    void ScanCallerId(QByteArrayView batchText);
    // A click on a listed call: the caller into ToDial and ToName. A caller who matched a
    // phone book entry is recalled with the number stored in the slot that matched then, not
    // in one found again by name (two entries may share a name), and not with the number
    // received: the stored one may carry an outside line's "9," the network leaves out.
    // A caller who matched nothing, or whose slot holds another entry since, is recalled
    // with the number received.
    void RecallCaller(const InboundCall &call);

    // The number line received so far behind its tag, "NMBR = ..."; empty when none is open.
    QString CallerText() const;

private:
    // The held text and the batch, joined in m_text; nothing is held after.
    QByteArrayView withHeldText(QByteArrayView batchText);
    // Lists the caller of each complete number line and holds what is left open.
    void scanLines(QByteArrayView text, bool textStartsLine);
    void listCaller(QByteArrayView line);

    Fields &m_fields;
    const PhoneBook &m_book;
    Clock m_clock;
    QByteArray m_callerText; // each byte one Latin-1 character, as the modem sent it
    // The end of the last notification when it could be the start of a tag cut in two.
    QByteArray m_tagStart;
    QByteArray m_text; // room for a notification's text behind what was left open
    // The next byte begins a line: nothing has come yet, or the last byte ended one. Only a
    // tag at a line's start brings a number.
    bool m_atLineStart = true;
};
