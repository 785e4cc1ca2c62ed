#pragma once

#include "inboundcall.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

class Fields;
class PhoneBook;

// Reads the caller identification block a modem reports on an incoming call, lists the call
// with its time (and the caller's phone book name when known) at the top of the inbound
// calls, and puts a listed caller back into the fields.
//
// The block's lines each begin with a tag: "NMBR", "DDN_NMBR", "NAME", "DATE", "TIME" or
// "MESG", then "=", with or without spaces around it; a tag counts only at a line's start.
// A block is the tagged lines between one RING and the next, in any order:
// - The call is listed at the end of the block's first number line (NMBR or DDN_NMBR), with
//   the NAME, DATE, TIME and MESG lines that came before it.
// - A later NAME, DATE, TIME or MESG line of the block updates the listed call. So does an
//   NMBR line behind a DDN_NMBR: the caller's number wins over the dialable form, and the
//   call stays listed once. A DDN_NMBR behind an NMBR changes nothing.
// - RING (ring()) ends the block. So does a tag the block has had already: it belongs to the
//   next call, whose RING was missed or came first.
class CallerId
{
public:
    using Clock = std::function<QDateTime()>;

    // The most characters a caller identification line may hold behind its tag ("NMBR = "
    // and the like) before its CR; a longer one is dropped. Far above any real number
    // (fifteen digits at most, with a few words of the modem's) or network name, so only a
    // faulty line reaches it.
    static constexpr qsizetype MaxNumberLine = 256;

    explicit CallerId(
            Fields &fields, const PhoneBook &book,
            Clock clock = [] { return QDateTime::currentDateTime(); });

    // The bytes of one port notification, each byte one Latin-1 character, key code marks
    // (byte 16) included.
    void ScanCallerId(QByteArrayView batchText);
    // The modem rang: the caller identification block of the call before is over.
    void ring();
    // A click on a listed call: the caller into ToDial and ToName. A caller who matched a
    // phone book entry is recalled with the number stored in the slot that matched then, not
    // in one found again by name (two entries may share a name), and not with the number
    // received: the stored one may carry an outside line's "9," the network leaves out.
    // A caller who matched nothing, or whose slot holds another entry since, is recalled
    // with the number received.
    void RecallCaller(const InboundCall &call);

    // The number line received so far, tag included ("NMBR = ..."); empty when none is open.
    QString CallerText() const;

    // Whether line, a whole line without its CR LF and key code marks, is one ScanCallerId
    // reads: a tag at its start, "=" behind it, and no longer than its bound.
    static bool readsLine(QByteArrayView line);

private:
    enum Tag : quint8 { Nmbr, DdnNmbr, Name, Date, Time, Mesg, NoTag };

    void startLine(char byte);
    // Takes one more byte of a line that may be a tagged one; false once it is not, or no
    // longer within its bound.
    bool holdByte(char byte);
    void endLine();
    void takeLine(Tag tag, QByteArrayView value);
    void setNumber(InboundCall &call, QByteArrayView value) const;
    void endBlock();

    Fields &m_fields;
    const PhoneBook &m_book;
    Clock m_clock;
    // The next byte begins a line: nothing has come yet, or the last byte ended one.
    bool m_atLineStart = true;
    // The line received so far could be a tagged one; it is held in m_line.
    bool m_holding = false;
    QByteArray m_line; // each byte one Latin-1 character, as the modem sent it, marks aside
    Tag m_tag = NoTag; // the tag of m_line, once its whole word has come
    qsizetype m_valueAt = 0; // where the value begins in m_line, behind the "="; 0 before
    // The block so far: the tags it has had, whether its call is listed, and the call.
    quint8 m_seen = 0;
    bool m_listed = false;
    InboundCall m_call;
};
