#include "csvreader.h"

#include "csvcolumns.h"
#include "csvtokenizer.h"
#include "entrytext.h"
#include "textdecoding.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace CsvReader {

namespace {

    bool isBlank(const QStringList &row)
    {
        return std::all_of(row.cbegin(), row.cend(),
                           [](const QString &field) { return field.trimmed().isEmpty(); });
    }

    void readRow(const CsvColumns &columns, const QStringList &row, int line,
                 Contacts::ReadResult &into)
    {
        ContactNumbers numbers;
        for (const CsvColumns::Number &number : columns.numbers(row))
            numbers.add(number.text, number.label);
        numbers.finish(columns.name(row), {0, line}, into);
    }

} // namespace

Contacts::ReadResult read(QByteArrayView bytes)
{
    const QString text = TextDecoding::decode(bytes);
    CsvTokenizer records(text, CsvTokenizer::guessDelimiter(text));
    Contacts::ReadResult result;

    QStringList row;
    CsvTokenizer::Record record = records.next(row);
    while (record == CsvTokenizer::Record::Read && isBlank(row))
        record = records.next(row);
    if (record == CsvTokenizer::Record::End) {
        result.error = QCoreApplication::translate("Contacts", "The file is empty.");
        return result;
    }
    if (record == CsvTokenizer::Record::Unterminated) {
        result.error = QCoreApplication::translate(
                "Contacts", "A quoted field of its first line runs to the end of the file.");
        return result;
    }

    std::optional<CsvColumns> columns(std::in_place, row);
    if (!columns->isValid()) {
        columns = CsvColumns::nameAndNumber();
        const bool nameAndNumber = row.size() >= 2 && !EntryText::cleanName(row.at(0)).isEmpty()
                && !EntryText::cleanNumber(row.at(1)).problem;
        if (!nameAndNumber) {
            result.error = QCoreApplication::translate(
                    "Contacts",
                    "Its first line names no column with a name (such as \"Name\" or "
                    "\"First Name\") and no column with a phone number (such as \"Phone\" "
                    "or \"Mobile Phone\").");
            return result;
        }
        readRow(*columns, row, records.line(), result);
    }

    for (;;) {
        record = records.next(row);
        if (record == CsvTokenizer::Record::End)
            break;
        if (record == CsvTokenizer::Record::Unterminated) {
            result.skipped.append(
                    {{0, records.line()},
                     {},
                     Contacts::Reason::Unfinished,
                     QCoreApplication::translate("Contacts",
                                                 "a quoted field runs to the end of the file")});
            break;
        }
        if (!isBlank(row))
            readRow(*columns, row, records.line(), result);
    }
    return result;
}

} // namespace CsvReader
