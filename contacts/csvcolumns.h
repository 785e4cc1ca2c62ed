#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Which columns of a contacts CSV file hold the name and which the numbers, read from the
// header as mail programs and phones write it: "Name", "Display Name", "First Name" and
// "Last Name", "Mobile Phone", "Business Phone 2", web mail's "Phone 1 - Value" beside
// "Phone 1 - Type", "Mobile Number", a plain "Phone" or "Number".
class CsvColumns
{
public:
    explicit CsvColumns(const QStringList &header);
    // A file without a header: the name in the first column, the number in the second.
    static CsvColumns nameAndNumber();

    // Whether the header names a name column and a number column.
    bool isValid() const;

    // The first of: the full name, the name made of its parts, the nickname, the company.
    QString name(const QStringList &row) const;

    struct Number
    {
        QString text;
        QString label;
    };
    // The numbers of the row, in the order of the columns.
    QList<Number> numbers(const QStringList &row) const;

private:
    CsvColumns() = default;

    struct Phone
    {
        qsizetype column;
        qsizetype typeColumn; // -1: the label comes from the header
        QString label;
    };

    QList<qsizetype> m_fullName;
    QList<qsizetype> m_nameParts; // given, middle, family
    QList<qsizetype> m_otherName;
    QList<Phone> m_phones;
};
