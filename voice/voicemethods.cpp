/*
 * Parses a modem's answer to AT+VSM=?. fieldsOf splits each line at its top-level commas,
 * unsignedPcm8000 reads the code, name, bit count and rate list from the fields, and includesRate
 * checks 8000 against that list. The first line that matches wins.
 */
#include "voicemethods.h"

#include <QList>

namespace {

// The fields of one line, split at the commas outside parentheses and quotes.
QByteArrayList fieldsOf(QByteArrayView line)
{
    // Starts with one empty field, so a line without commas, or an empty one, still yields one
    // field.
    QByteArrayList fields {QByteArray()};
    int depth = 0;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++depth;
        else if (!quoted && c == ')')
            depth = qMax(0, depth - 1);
        // Quotes and parentheses stay in the field text, so "(7200,8000)" remains one field with
        // its parentheses.
        if (c == ',' && !quoted && depth == 0)
            fields.append(QByteArray());
        else
            fields.last().append(c);
    }
    for (QByteArray &field : fields)
        field = field.trimmed();
    return fields;
}

// Whether a rate list such as "8000", "(7200,8000,11025)" or "(7200-11025)" holds rate.
bool includesRate(QByteArray list, int rate)
{
    // After the parentheses are removed, each item is one value or a low-high range. "8000" gives
    // low = high = 8000, "7200-11025" covers 8000, and "1-2-3" has three ends and is refused.
    list.replace('(', "").replace(')', "");
    for (const QByteArray &item : list.split(',')) {
        const QByteArrayList ends = item.split('-');
        bool okLow = false;
        bool okHigh = false;
        const int low = ends.first().trimmed().toInt(&okLow);
        const int high = ends.last().trimmed().toInt(&okHigh);
        if (ends.size() <= 2 && okLow && okHigh && low <= rate && rate <= high)
            return true;
    }
    return false;
}

} // namespace

std::optional<int> VoiceMethods::unsignedPcm8000(const QByteArrayList &lines)
{
    for (QByteArray line : lines) {
        line = line.trimmed();
        // Strips the prefix so that lines written with and without "+VSM:" parse alike.
        if (line.startsWith("+VSM:"))
            line = line.sliced(5);
        const QByteArrayList fields = fieldsOf(line);
        // OK, an echo or a blank line has fewer than five fields or no numeric code, and is
        // skipped.
        if (fields.size() < 5)
            continue;
        bool codeOk = false;
        const int code = fields.at(0).toInt(&codeOk);
        if (!codeOk)
            continue;
        QByteArray name = fields.at(1);
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.sliced(1, name.size() - 2);
        name = name.trimmed().toUpper();
        const bool eightBits = fields.at(2).toInt() == 8;
        // "8-BIT LINEAR" is accepted whatever its bit count; "UNSIGNED PCM" needs a bit count of
        // 8.
        const bool unsignedEight =
                name == "8-BIT LINEAR" || (name == "UNSIGNED PCM" && eightBits);
        // The fifth field is the rate list. For example, 128,"8-BIT LINEAR",8,0,(7200,8000,11025)
        // returns 128.
        if (unsignedEight && includesRate(fields.at(4), 8000))
            return code;
    }
    return std::nullopt;
}
