#pragma once

#include <remote/calloutcome.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <memory>
#include <optional>
#include <vector>

// calls.csv: one line per inbound call, "date,time,number,name,outcome,message,network_name"
// in RFC 4180 CSV, UTF-8, CR LF. Lines are only ever appended; reading skips what it cannot
// make sense of, and also reads the lines of "date,time,number,name" written before outcomes
// were kept.
class CallsFile
{
public:
    // One line of the file.
    struct Call
    {
        QDate date;
        QTime time;
        QString number;
        QString name;
        CallOutcome outcome = CallOutcome::None;
        QString message;
        QString networkName;

        friend bool operator==(const Call &, const Call &) = default;
    };

    // The file as the history window holds it: a 100,000-line history is a few megabytes, so
    // each call is three integers and everything behind its time is kept once per caller.
    struct Parsed
    {
        // Everything of a line but its date and time: lines that share it share one Caller.
        struct Caller
        {
            QString number;
            QString name;
            CallOutcome outcome = CallOutcome::None;
            QString message;
            QString networkName;
        };
        struct Row
        {
            qint32 day; // QDate::toJulianDay()
            qint32 second; // since midnight
            qint32 caller; // index into callers
        };
        QList<Caller> callers;
        std::vector<Row> rows; // in file order, oldest first
        int damaged = 0; // lines skipped because they could not be read as a call

        Call call(size_t row) const;
    };

    explicit CallsFile(QString filePath = QStringLiteral("calls.csv"));

    QString filePath() const { return m_filePath; }

    // Appends the call as one line, with the header first when the file is new or empty, and
    // after upgrade() when the file has the old header. Returns the system's reason when the
    // file could not be written. The file stays open for the next call, while its path still
    // names it as it was left.
    std::optional<QString> append(const Call &call) const;
    // Rewrites a file that begins with the old four-column header as a whole, to the full
    // header: each readable old line gets three empty fields, every other line is kept byte for
    // byte. Does nothing to a missing file, a new one or one without a header. The system's
    // reason when it could not, with the file left as it was.
    std::optional<QString> upgrade() const;
    // Reads the whole file; a missing file reads as an empty history. The error text when it
    // could not be read.
    std::optional<QString> read(Parsed &parsed) const;

    static QByteArray header();
    // One line, CR LF included; every text field is quoted, so a line cut short by a crash is
    // recognised by its open quote. The outcome is its word, bare.
    static QByteArray formatLine(const Call &call);
    static Parsed parse(QByteArrayView bytes);
    // The bytes of a file with the old header as upgrade() writes them; the bytes unchanged
    // when they do not begin with the old header.
    static QByteArray upgraded(QByteArrayView bytes);

private:
    struct Appending;
    // Opens the file for appending, upgraded first; what goes before the first line appended.
    std::optional<QString> openForAppending(QByteArray &lead) const;

    QString m_filePath;
    // The file as the last append left it; shared by copies, which append to the same file.
    mutable std::shared_ptr<Appending> m_appending;
};
