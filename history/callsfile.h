#pragma once

#include <remote/inboundcall.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>
#include <vector>

// calls.csv: one line per listed inbound call, "date,time,number,name" in RFC 4180 CSV,
// UTF-8, CR LF. Lines are only ever appended; reading skips what it cannot make sense of.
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

        friend bool operator==(const Call &, const Call &) = default;
    };

    // The file as the history window holds it: a 100,000-line history is a few megabytes, so
    // each call is three integers and the texts are kept once per caller.
    struct Parsed
    {
        struct Caller
        {
            QString number;
            QString name;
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

    // Appends the call as one line, with the header first when the file is new or empty.
    // Returns the system's reason when the file could not be written.
    std::optional<QString> append(const InboundCall &call) const;
    // Reads the whole file; a missing file reads as an empty history. The error text when it
    // could not be read.
    std::optional<QString> read(Parsed &parsed) const;

    static QByteArray header();
    // One line, CR LF included; number and name are always quoted, so a line cut short by a
    // crash is recognised by its open quote.
    static QByteArray formatLine(const Call &call);
    static Parsed parse(QByteArrayView bytes);

private:
    QString m_filePath;
};
