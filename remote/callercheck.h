#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A guided test of caller identification on the next call: fed every byte the modem sends,
// it keeps the lines of the call, from its first RING to its second, tells which of them
// Varnel reads, and finds whether caller identification works on this line.
//
// Some modems send the caller's lines before the first RING, so the lines that came since the
// check began, before that RING, count as part of the call (the last MaxLinesBeforeRing of
// them: a call's block is a few lines, and anything older belongs to no call).
//
// A line that is not read counts as caller identification in an unread form only when it
// looks like one: it begins with a tag word of caller identification in any case, or with
// "CALLER", "CID", "+CLIP" or "+CNIP", or it holds a run of at least four digits (a number, a
// date, a time, a block dumped in hexadecimal). Replies (OK and the like), command echoes
// and the distinctive ring reports DRON and DROF never do: a modem's own talk must not pass
// for a caller.
class CallerCheck
{
public:
    enum class Kind {
        Ring, // a RING, as the window notices it
        CallerId, // a caller identification line Varnel reads
        Reply, // the modem's reply, a command's echo or a ring report: not about the caller
        Unread, // looks like caller identification, in a form Varnel does not read
        Other,
    };
    struct Line
    {
        QByteArray text; // as received, without its CR LF, cut at MaxLineLength
        Kind kind = Kind::Other;
        bool understood() const { return kind == Kind::Ring || kind == Kind::CallerId; }
    };
    enum class Finding {
        NoCall, // no RING yet
        NoCallerId, // the modem rang but sent no caller identification
        Unread, // caller identification came in a form Varnel does not read
        Understood, // caller identification arrived and was read
    };

    // Far above any caller identification line (its own bound, a tag and "="), so a line cut
    // here was no caller's.
    static constexpr qsizetype MaxLineLength = 300;
    // A call's two RINGs and its block are a dozen lines; a modem that floods the port must not
    // make the check hold all of it.
    static constexpr qsizetype MaxLines = 64;
    static constexpr qsizetype MaxLinesBeforeRing = 16;

    // Bytes from the modem as they arrive, however the port cuts them, key codes included.
    // Nothing is taken once the check is over.
    void feed(QByteArrayView bytes);
    // Ends the check with what has come: the second RING never came, or the user gave up.
    void stop() { m_over = true; }

    bool hasRung() const { return m_rings > 0; }
    bool isOver() const { return m_over; }
    Finding finding() const;
    const QList<Line> &lines() const { return m_lines; }
    // Lines of the call left out beyond MaxLines.
    qsizetype linesLeftOut() const { return m_leftOut; }
    // The lines as text one can paste into a report, one a line, control bytes written out.
    QString report() const;

    static Kind kindOf(QByteArrayView line);
    // line as text: Latin-1, each control byte as <0xNN>.
    static QString shown(QByteArrayView line);

private:
    void endLine();

    QList<Line> m_lines;
    QByteArray m_partial; // the line arriving, up to MaxLineLength
    bool m_keyCode = false; // the last byte was the mark of an in-band code: skip its code
    int m_rings = 0;
    bool m_over = false;
    qsizetype m_leftOut = 0;
};
