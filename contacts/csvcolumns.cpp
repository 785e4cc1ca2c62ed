#include "csvcolumns.h"

#include "entrytext.h"

#include <QRegularExpression>

namespace {

QString normalised(const QString &header) { return header.trimmed().toLower().simplified(); }

qsizetype columnOf(const QStringList &headers, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *name : names) {
        const qsizetype column = headers.indexOf(QStringView(name));
        if (column >= 0)
            return column;
    }
    return -1;
}

bool isPhoneHeader(const QString &header)
{
    if (header.contains(u"phonetic") || header.endsWith(u" - type") || header.endsWith(u" - label"))
        return false;
    static const QRegularExpression words(
            QStringLiteral("\\b(phone|telephone|mobile|cell|fax|pager|tel|number)\\b"));
    return header.contains(u"phone") || words.match(header).hasMatch();
}

// "business phone 2" gives "work 2", "mobile number" gives "mobile".
QString labelOf(const QString &header)
{
    QStringList words = header.split(u' ', Qt::SkipEmptyParts);
    words.removeIf([](const QString &word) {
        return word == u"phone" || word == u"telephone" || word == u"tel" || word == u"number"
                || word == u"value" || word == u"-";
    });
    const QString label = EntryText::label(words);
    // "Phone 2" is the second phone, not "2".
    if (!label.isEmpty() && label.front().isDigit())
        return QLatin1StringView("phone ") + label;
    return label;
}

QString cell(const QStringList &row, qsizetype column)
{
    return column < 0 ? QString() : row.value(column).trimmed();
}

} // namespace

CsvColumns::CsvColumns(const QStringList &header)
{
    QStringList headers;
    for (const QString &name : header)
        headers << normalised(name);

    const qsizetype fullName =
            columnOf(headers, {u"name", u"display name", u"full name", u"contact name"});
    if (fullName >= 0)
        m_fullName << fullName;
    m_nameParts = {columnOf(headers, {u"first name", u"given name", u"first"}),
                   columnOf(headers, {u"middle name", u"additional name", u"middle"}),
                   columnOf(headers, {u"last name", u"family name", u"surname", u"last"})};
    m_nameParts.removeAll(-1);
    for (const qsizetype column :
         {columnOf(headers, {u"nickname"}),
          columnOf(headers,
                   {u"company", u"organization 1 - name", u"organization name", u"organization",
                    u"company name"})}) {
        if (column >= 0)
            m_otherName << column;
    }

    static const QRegularExpression numbered(QStringLiteral("^phone (\\d+) - value$"));
    for (qsizetype column = 0; column < headers.size(); ++column) {
        const QString &header = headers.at(column);
        if (!isPhoneHeader(header))
            continue;
        const QRegularExpressionMatch match = numbered.match(header);
        if (match.hasMatch()) {
            const QString prefix = QLatin1StringView("phone ") + match.captured(1);
            qsizetype type = headers.indexOf(prefix + QLatin1StringView(" - type"));
            if (type < 0)
                type = headers.indexOf(prefix + QLatin1StringView(" - label"));
            m_phones.append({column, type, {}});
        } else {
            m_phones.append({column, -1, labelOf(header)});
        }
    }
}

CsvColumns CsvColumns::nameAndNumber()
{
    CsvColumns columns;
    columns.m_fullName = {0};
    columns.m_phones = {{1, -1, {}}};
    return columns;
}

bool CsvColumns::isValid() const
{
    return !m_phones.isEmpty()
            && !(m_fullName.isEmpty() && m_nameParts.isEmpty() && m_otherName.isEmpty());
}

QString CsvColumns::name(const QStringList &row) const
{
    for (const qsizetype column : m_fullName) {
        if (!EntryText::isBlank(cell(row, column)))
            return cell(row, column);
    }
    QStringList parts;
    for (const qsizetype column : m_nameParts) {
        const QString part = cell(row, column);
        if (!part.isEmpty())
            parts << part;
    }
    if (!EntryText::isBlank(parts.join(u' ')))
        return parts.join(u' ');
    for (const qsizetype column : m_otherName) {
        if (!EntryText::isBlank(cell(row, column)))
            return cell(row, column);
    }
    return {};
}

QList<CsvColumns::Number> CsvColumns::numbers(const QStringList &row) const
{
    QList<Number> numbers;
    for (const Phone &phone : m_phones) {
        // Columns are in order: a short row ends the search, however wide the header.
        if (phone.column >= row.size())
            break;
        const QString text = cell(row, phone.column);
        if (text.isEmpty())
            continue;
        const QString label = phone.typeColumn < 0
                ? phone.label
                : EntryText::label(cell(row, phone.typeColumn).split(u' ', Qt::SkipEmptyParts));
        // Web mail puts several numbers of one kind in one cell, separated by " ::: ".
        for (const QString &number : text.split(QStringLiteral(":::"), Qt::SkipEmptyParts))
            numbers.append({number.trimmed(), label});
    }
    return numbers;
}
