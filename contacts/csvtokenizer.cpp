#include "csvtokenizer.h"

CsvTokenizer::CsvTokenizer(QStringView text, QChar delimiter)
    : m_text(text)
    , m_delimiter(delimiter)
{ }

bool CsvTokenizer::atLineEnd() const { return m_text[m_pos] == u'\r' || m_text[m_pos] == u'\n'; }

CsvTokenizer::Record CsvTokenizer::next(QStringList &fields)
{
    fields.clear();
    if (m_pos >= m_text.size())
        return Record::End;
    m_recordLine = m_line;
    for (;;) {
        QString field;
        if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
            ++m_pos;
            if (!readQuoted(field)) {
                fields.append(field);
                return Record::Unterminated;
            }
        }
        readUnquoted(field);
        fields.append(field);
        if (m_pos >= m_text.size())
            return Record::Read;
        if (m_text[m_pos] == m_delimiter) {
            ++m_pos;
            continue;
        }
        // A line end.
        if (m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n')
            ++m_pos;
        ++m_pos;
        ++m_line;
        return Record::Read;
    }
}

bool CsvTokenizer::readQuoted(QString &field)
{
    for (;;) {
        const qsizetype quote = m_text.indexOf(u'"', m_pos);
        const qsizetype end = quote < 0 ? m_text.size() : quote;
        const QStringView part = m_text.sliced(m_pos, end - m_pos);
        // Count the lines inside the field, so later records report where they stand.
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (part[i] == u'\n'
                || (part[i] == u'\r' && (i + 1 == part.size() || part[i + 1] != u'\n')))
                ++m_line;
        }
        field += part;
        if (quote < 0) {
            m_pos = m_text.size();
            return false;
        }
        m_pos = quote + 1;
        if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
            field += u'"';
            ++m_pos;
            continue;
        }
        return true;
    }
}

void CsvTokenizer::readUnquoted(QString &field)
{
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != m_delimiter && !atLineEnd())
        ++m_pos;
    field += m_text.sliced(start, m_pos - start);
}

QChar CsvTokenizer::guessDelimiter(QStringView text)
{
    int comma = 0;
    int semicolon = 0;
    int tab = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\r' || c == u'\n')
            break;
        else if (c == u',')
            ++comma;
        else if (c == u';')
            ++semicolon;
        else if (c == u'\t')
            ++tab;
    }
    if (semicolon > comma && semicolon >= tab)
        return u';';
    if (tab > comma && tab > semicolon)
        return u'\t';
    return u',';
}
