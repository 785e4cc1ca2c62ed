#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Records of RFC 4180 text: fields separated by the delimiter, records by CR LF, LF or CR;
// a field in double quotes may hold delimiters, line breaks and doubled quotes. Stray quotes
// in an unquoted field, and text after a closing quote, are kept as they stand.
// The general reader for files from other programs; the phone book and the call history keep
// readers of their own, for the book's older quoting and the history's speed.
class CsvTokenizer
{
public:
    enum class Record { Read, End, Unterminated };

    CsvTokenizer(QStringView text, QChar delimiter);

    // The next record's fields. Unterminated: a quoted field runs to the end of the text.
    Record next(QStringList &fields);
    // The line the last record began on, from 1.
    int line() const { return m_recordLine; }

    // The delimiter of a file: of comma, semicolon (spreadsheets in many languages) and tab,
    // the one that stands most often outside quotes in the first line; comma on a tie.
    static QChar guessDelimiter(QStringView text);

private:
    bool readQuoted(QString &field);
    void readUnquoted(QString &field);
    bool atLineEnd() const;

    QStringView m_text;
    QChar m_delimiter;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_recordLine = 0;
};
