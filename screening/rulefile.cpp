#include "rulefile.h"

#include <common/csvfield.h>
#include <common/wholefile.h>

#include <QCoreApplication>
#include <QStringDecoder>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("RuleFile", text); }

constexpr QByteArrayView Header = "pattern,action,note";
constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";
constexpr int FieldCount = 3;

// The fields of one line, strictly as RFC 4180 has them; nothing, with the reason, for a line
// that is not a record of exactly three fields.
std::optional<QList<QString>> readFields(QStringView line, QString *why)
{
    QList<QString> fields;
    qsizetype pos = 0;
    for (;;) {
        QString field;
        if (pos < line.size() && line[pos] == u'"') {
            for (++pos;; ++pos) {
                if (pos >= line.size()) {
                    *why = tr("a quote is not closed");
                    return std::nullopt;
                }
                if (line[pos] == u'"') {
                    if (pos + 1 < line.size() && line[pos + 1] == u'"') {
                        field += u'"';
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += line[pos];
            }
            if (pos < line.size() && line[pos] != u',') {
                *why = tr("text follows a closing quote");
                return std::nullopt;
            }
        } else {
            const qsizetype end = line.indexOf(u',', pos);
            const QStringView text = line.sliced(pos, (end < 0 ? line.size() : end) - pos);
            if (text.contains(u'"')) {
                *why = tr("a quote stands inside a field that does not begin with one");
                return std::nullopt;
            }
            field = text.toString();
            pos += text.size();
        }
        fields.append(field);
        if (pos >= line.size())
            break;
        ++pos; // the comma
    }
    if (fields.size() != FieldCount) {
        *why = tr("it has %1 fields instead of %2 (pattern, action, note)")
                       .arg(fields.size())
                       .arg(FieldCount);
        return std::nullopt;
    }
    return fields;
}

std::optional<ScreeningRule> readRule(QStringView line, QString *why)
{
    const auto fields = readFields(line, why);
    if (!fields)
        return std::nullopt;
    if (!ScreeningRule::readPattern(fields->at(0), why))
        return std::nullopt;
    const auto action = ScreeningRule::actionFromName(fields->at(1).trimmed());
    if (!action) {
        *why = tr("\"%1\" is not an action (ring, quiet, reject, message or announce)").arg(fields->at(1));
        return std::nullopt;
    }
    return ScreeningRule {fields->at(0).trimmed(), *action, fields->at(2)};
}

// Calls take(line, text) for each line of bytes with its number from 1, its line end cut off.
template<typename Take>
void forEachLine(QByteArrayView bytes, Take take)
{
    int number = 0;
    for (qsizetype pos = 0; pos < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', pos);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        QByteArrayView text = bytes.sliced(pos, end - pos);
        if (text.endsWith('\r'))
            text.chop(1);
        take(++number, text, bytes.sliced(pos, next - pos));
        pos = next;
    }
}

bool isHeader(int line, QByteArrayView text)
{
    return line == 1 && QByteArrayView(text).trimmed().compare(Header, Qt::CaseInsensitive) == 0;
}

QString decode(QByteArrayView text)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(text);
}

QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith(ByteOrderMark) ? bytes.sliced(ByteOrderMark.size()) : bytes;
}

} // namespace

RuleFile::RuleFile(QString filePath)
    : m_filePath(std::move(filePath))
{ }

QByteArray RuleFile::header() { return Header.toByteArray() + "\r\n"; }

QByteArray RuleFile::formatLine(const ScreeningRule &rule)
{
    QString note = rule.note;
    note.replace(u'\r', u' ').replace(u'\n', u' ');
    QByteArray line;
    CsvField::append(line, rule.pattern, CsvField::Quoting::WhenNeeded);
    line += ',';
    line += ScreeningRule::actionName(rule.action).toLatin1();
    line += ',';
    CsvField::append(line, note, CsvField::Quoting::WhenNeeded);
    line += "\r\n";
    return line;
}

RuleFile::Contents RuleFile::parse(QByteArrayView bytes)
{
    Contents contents;
    forEachLine(withoutByteOrderMark(bytes), [&](int line, QByteArrayView text, QByteArrayView) {
        if (text.trimmed().isEmpty() || isHeader(line, text))
            return;
        QString why;
        if (const auto rule = readRule(decode(text), &why))
            contents.rules.append(*rule);
        else
            contents.problems.append({line, why});
    });
    return contents;
}

std::optional<QString> RuleFile::read(Contents &contents) const
{
    contents = {};
    QByteArray bytes;
    if (auto error = WholeFile::read(m_filePath, bytes))
        return error;
    contents = parse(bytes);
    return std::nullopt;
}

std::optional<QString> RuleFile::write(const QList<ScreeningRule> &rules) const
{
    QByteArray bytes = header();
    for (const ScreeningRule &rule : rules)
        bytes += formatLine(rule);
    return WholeFile::save(m_filePath, bytes);
}

std::optional<QString> RuleFile::append(const ScreeningRule &rule) const
{
    QByteArray bytes;
    if (auto error = WholeFile::read(m_filePath, bytes))
        return error;
    if (bytes.isEmpty())
        bytes = header();
    else if (!bytes.endsWith('\n'))
        bytes += "\r\n"; // a last line without its end must not swallow the new rule
    bytes += formatLine(rule);
    return WholeFile::save(m_filePath, bytes);
}

std::optional<QString> RuleFile::remove(QStringView pattern, int *removed) const
{
    *removed = 0;
    const auto wanted = ScreeningRule::readPattern(pattern);
    QByteArray bytes;
    if (auto error = WholeFile::read(m_filePath, bytes))
        return error;
    if (!wanted || bytes.isEmpty())
        return std::nullopt;

    QByteArray kept;
    kept.reserve(bytes.size());
    if (bytes.startsWith(ByteOrderMark))
        kept += ByteOrderMark;
    forEachLine(withoutByteOrderMark(bytes),
                [&](int line, QByteArrayView text, QByteArrayView whole) {
                    QString why;
                    if (!isHeader(line, text)) {
                        if (const auto rule = readRule(decode(text), &why)) {
                            const auto read = ScreeningRule::readPattern(rule->pattern);
                            if (read->kind == wanted->kind && read->key == wanted->key) {
                                ++*removed;
                                return;
                            }
                        }
                    }
                    kept += whole;
                });
    if (*removed == 0)
        return std::nullopt;
    return WholeFile::save(m_filePath, kept);
}
