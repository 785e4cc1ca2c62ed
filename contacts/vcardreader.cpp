/*
 * Reads vCard bytes into a contacts ReadResult: each card's display name and its numbers, with
 * unusable cards recorded as skipped. read() converts the file to UTF-8, and Lines hands out
 * physical lines as views into that buffer. Lines whose property is not wanted are stepped over by
 * passOver without copying. Wanted ones are joined by gather, split by parse into a Property of
 * views, and passed to Cards::add. Cards holds the open Card, the card count and the AGENT nesting
 * state; finish turns a closed Card into numbers.
 */
#include "vcardreader.h"

#include "entrytext.h"
#include "textdecoding.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace VCardReader {

namespace {

    // A name or number this long is no contact's; only photos and notes run longer, and those
    // are never gathered.
    constexpr qsizetype MaxValue = 64 * 1024;

    // A physical line that starts with one of these continues the previous line.
    bool isFoldSpace(char c) { return c == ' ' || c == '\t'; }

    bool equalsNoCase(QByteArrayView a, QByteArrayView b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    // The physical lines of the file; any of CR LF, LF and CR ends one.
    class Lines
    {
    public:
        explicit Lines(QByteArrayView data)
            : m_data(data)
        { }

        bool atEnd() const { return m_pos >= m_data.size(); }
        int number() const { return m_number; }
        bool nextIsFolded() const { return !atEnd() && isFoldSpace(m_data[m_pos]); }
        bool nextStartsWith(QByteArrayView text) const
        {
            // Only the bytes left are compared, so a cut-off tail such as "END:" never matches
            // "END:VCARD": the two views differ in length.
            return m_data.sliced(m_pos)
                           .first(qMin(text.size(), m_data.size() - m_pos))
                           .compare(text, Qt::CaseInsensitive)
                    == 0;
        }

        // CR LF, lone LF and lone CR each end one line. LF followed by CR ends two lines, the
        // second of them empty. The view returned holds no line-break bytes.
        QByteArrayView next()
        {
            const char *data = m_data.data();
            const qsizetype size = m_data.size();
            const qsizetype start = m_pos;
            qsizetype end = start;
            while (end < size && data[end] != '\n' && data[end] != '\r')
                ++end;
            m_pos = end;
            if (m_pos < size && data[m_pos] == '\r')
                ++m_pos;
            if (m_pos < size && data[m_pos] == '\n')
                ++m_pos;
            // Counts the lines handed out, so the first line is 1 once next() has returned it.
            ++m_number;
            return m_data.sliced(start, end - start);
        }

    private:
        QByteArrayView m_data;
        qsizetype m_pos = 0;
        int m_number = 0;
    };

    // The properties a card's name and numbers come from, and those that frame a card.
    bool isWanted(QByteArrayView name)
    {
        // AGENT is gathered only so that an empty AGENT value can mark the card that may follow
        // it.
        for (const char *wanted :
             {"BEGIN", "END", "FN", "N", "NICKNAME", "ORG", "TEL", "X-ABLABEL", "AGENT"}) {
            if (equalsNoCase(name, wanted))
                return true;
        }
        return false;
    }

    // "item1.TEL" is TEL in group item1: some address books give a number its own label so.
    struct Name
    {
        QByteArrayView group;
        QByteArrayView name;
        bool complete = false; // the line shows where the name ends
    };

    // The name runs to the first ';' or ':', and the group is everything before the last dot. For
    // "item1.TEL;TYPE=CELL:+1" this gives group "item1", name "TEL" and complete true. A line with
    // neither character has complete false, so read never judges such a line unwanted.
    Name nameOf(QByteArrayView line)
    {
        qsizetype end = 0;
        while (end < line.size() && line[end] != ';' && line[end] != ':')
            ++end;
        QByteArrayView full = line.first(end);
        const qsizetype dot = full.lastIndexOf('.');
        Name name;
        name.complete = end < line.size();
        name.group = dot < 0 ? QByteArrayView() : full.first(dot);
        name.name = dot < 0 ? full : full.sliced(dot + 1);
        return name;
    }

    // Only the text before the first colon is searched, so a value that holds the word does not
    // count. Testing for 'Q' first skips most positions without a full comparison.
    bool isQuotedPrintable(QByteArrayView line)
    {
        constexpr QByteArrayView Mark("QUOTED-PRINTABLE");
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView head = colon < 0 ? line : line.first(colon);
        for (qsizetype i = 0; i + Mark.size() <= head.size(); ++i) {
            if ((head[i] == 'Q' || head[i] == 'q')
                && equalsNoCase(head.sliced(i, Mark.size()), Mark))
                return true;
        }
        return false;
    }

    // A property line with its continuations joined: folded lines (a line that starts with a
    // space or tab continues the one before) and, in quoted-printable values, soft line breaks
    // (a line that ends in "="). Most lines have none and are not copied.
    struct Logical
    {
        QByteArrayView first;
        QByteArray joined; // null when the line has no continuation
        bool tooLong = false;

        QByteArrayView text() const { return joined.isNull() ? first : QByteArrayView(joined); }
    };

    // Whether the line after a quoted-printable soft break is part of the value. Some phones
    // end a value with a stray "="; the card's end must not be swallowed with it.
    bool continuesSoftBreak(const Lines &lines)
    {
        return !lines.atEnd() && !lines.nextStartsWith("END:VCARD")
                && !lines.nextStartsWith("BEGIN:VCARD");
    }

    // Uses the same continuation rule as gather, so a line that is passed over ends exactly where
    // a gathered one would.
    void passOver(QByteArrayView first, Lines &lines)
    {
        const bool qp = isQuotedPrintable(first);
        QByteArrayView last = first;
        for (;;) {
            if (qp && last.endsWith('=') && continuesSoftBreak(lines))
                last = lines.next();
            else if (lines.nextIsFolded())
                last = lines.next();
            else
                return;
        }
    }

    Logical gather(QByteArrayView first, Lines &lines)
    {
        const bool qp = isQuotedPrintable(first);
        // The soft-break test comes first. A quoted-printable line ending in "=" therefore takes
        // the next line whole, including any leading space.
        const auto continues = [&](QByteArrayView last) {
            return (qp && last.endsWith('=') && continuesSoftBreak(lines)) || lines.nextIsFolded();
        };
        Logical logical;
        // Only so much is kept of a line; its name and parameters stand at its start.
        logical.tooLong = first.size() > MaxValue;
        logical.first = first.first(qMin(first.size(), MaxValue));
        if (!continues(first))
            return logical;

        // A copy is made only once a continuation is certain.
        logical.joined = logical.first.toByteArray();
        QByteArrayView last = first;
        const auto append = [&logical](QByteArrayView part) {
            // Once tooLong is set, nothing more is appended, but the loop still reads the
            // remaining continuations. The next property therefore starts on the right line.
            if (logical.tooLong || logical.joined.size() + part.size() > MaxValue)
                logical.tooLong = true;
            else
                logical.joined += part;
        };
        for (;;) {
            if (qp && last.endsWith('=') && continuesSoftBreak(lines)) {
                // Drops the "=" of the soft break. Once tooLong, joined is left as it is.
                if (!logical.tooLong)
                    logical.joined.chop(1);
                last = lines.next();
                append(last);
            } else if (lines.nextIsFolded()) {
                last = lines.next();
                // Exactly one fold character is removed. "TEL:+39 040" followed by " 555" gives
                // "TEL:+39 040555".
                append(last.sliced(1));
            } else {
                return logical;
            }
        }
    }

    // Views into the logical line, which outlives it.
    struct Property
    {
        // Every view points into the text of the Logical the line was parsed from.
        QByteArrayView group;
        QByteArrayView name;
        QList<QByteArrayView> types;
        QByteArrayView encoding;
        QByteArrayView charset;
        QByteArrayView valueType;
        QByteArrayView value;

        bool is(QByteArrayView other) const { return equalsNoCase(name, other); }
    };

    QByteArrayView unquote(QByteArrayView text)
    {
        text = text.trimmed();
        if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
            return text.sliced(1, text.size() - 2);
        return text;
    }

    void addParameter(QByteArrayView parameter, Property &property)
    {
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            // vCard 2.1 names types and the encoding bare: "TEL;CELL;VOICE", ";QUOTED-PRINTABLE".
            const QByteArrayView word = parameter.trimmed();
            bool encoding = false;
            for (const char *name : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"})
                encoding = encoding || equalsNoCase(word, name);
            if (encoding)
                property.encoding = word;
            else if (!word.isEmpty())
                property.types << word;
            return;
        }
        const QByteArrayView key = parameter.first(equals).trimmed();
        const QByteArrayView value = unquote(parameter.sliced(equals + 1));
        if (equalsNoCase(key, "TYPE")) {
            // TYPE=work,voice, also in quotes as vCard 4.0 writes it.
            for (qsizetype start = 0; start <= value.size();) {
                qsizetype comma = value.indexOf(',', start);
                if (comma < 0)
                    comma = value.size();
                const QByteArrayView type = value.sliced(start, comma - start).trimmed();
                if (!type.isEmpty())
                    property.types << type;
                start = comma + 1;
            }
        } else if (equalsNoCase(key, "ENCODING")) {
            // A repeated ENCODING, CHARSET or VALUE keeps the last value.
            property.encoding = value;
        } else if (equalsNoCase(key, "CHARSET")) {
            property.charset = value;
        } else if (equalsNoCase(key, "VALUE")) {
            property.valueType = value;
        }
    }

    // Parameters end at the first colon outside double quotes (vCard 4.0 quotes values that
    // hold one).
    std::optional<Property> parse(QByteArrayView line)
    {
        // Parameters start right after the group, the dot and the name. For
        // TEL;TYPE="work,voice":+1 the quoted comma stays inside one parameter, and the value is
        // "+1".
        const Name name = nameOf(line);
        Property property;
        property.group = name.group;
        property.name = name.name;
        qsizetype pos = name.name.size() + (name.group.isEmpty() ? 0 : name.group.size() + 1);
        bool quoted = false;
        qsizetype start = pos;
        for (; pos < line.size(); ++pos) {
            const char c = line[pos];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ';' || c == ':')) {
                if (pos > start)
                    addParameter(line.sliced(start, pos - start), property);
                start = pos + 1;
                if (c == ':')
                    break;
            }
        }
        // No colon outside quotes, whether none was written or a quote is never closed, leaves no
        // value.
        if (pos >= line.size())
            return std::nullopt;
        property.value = line.sliced(pos + 1);
        return property;
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // An "=" is decoded only when two hex digits follow it within the text, so "=41" gives "A".
    // Any other "=" is kept as it is.
    QByteArray decodeQuotedPrintable(QByteArrayView text)
    {
        QByteArray bytes;
        bytes.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
                && hexValue(text[i + 2]) >= 0) {
                bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                i += 2;
            } else {
                bytes += text[i];
            }
        }
        return bytes;
    }

    // Encoded values first get their raw bytes back. The CHARSET parameter then decides how those
    // bytes become text; a missing or unknown charset leaves TextDecoding to guess.
    QString decodeValue(const Property &property)
    {
        if (equalsNoCase(property.encoding, "QUOTED-PRINTABLE"))
            return TextDecoding::decode(decodeQuotedPrintable(property.value), property.charset);
        if (equalsNoCase(property.encoding, "B") || equalsNoCase(property.encoding, "BASE64"))
            return TextDecoding::decode(QByteArray::fromBase64(property.value.toByteArray()),
                                        property.charset);
        return TextDecoding::decode(property.value, property.charset);
    }

    // Text values escape "\", ",", ";" and line breaks with a backslash; a structured value
    // (N, ORG) is split at the semicolons that are not escaped.
    QStringList components(const QString &value)
    {
        // "\n" and "\N" become a line break, and any other escaped character stands for itself.
        // "Doe;Ana" gives ["Doe","Ana"], while "A\;B" gives ["A;B"]. A lone backslash at the very
        // end is kept.
        if (!value.contains(u'\\') && !value.contains(u';'))
            return {value};
        QStringList parts {QString()};
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c == u'\\' && i + 1 < value.size()) {
                const QChar next = value[++i];
                parts.last() += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
            } else if (c == u';') {
                parts.append(QString());
            } else {
                parts.last() += c;
            }
        }
        return parts;
    }

    QString text(const QString &value)
    {
        // Rejoining at ';' keeps unescaped semicolons: "a\,b;c" gives "a,b;c".
        if (!value.contains(u'\\'))
            return value;
        return components(value).join(u';');
    }

    // N is family;given;additional;prefix;suffix; people read it prefix given additional
    // family suffix. A component may list several values separated by commas.
    QString nameFromN(const QString &value)
    {
        const QStringList parts = components(value);
        QStringList words;
        // Missing components come back empty from value() and are left out. "Doe;Ana;;Dr.;" gives
        // "Dr. Ana Doe".
        for (const int index : {3, 1, 2, 0, 4}) {
            const QString part = parts.value(index).replace(u',', u' ').trimmed();
            if (!part.isEmpty())
                words << part;
        }
        return words.join(u' ');
    }

    QString organisation(const QString &value)
    {
        QStringList parts = components(value);
        // Empty components are dropped: "Acme;;Sales" gives "Acme, Sales".
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }

    // Such labels come as "_$!<Mobile>!$_" for the address book's own and as they are for
    // the user's.
    QString groupLabel(QString label)
    {
        // Four characters are cut from each end: "_$!<Mobile>!$_" gives "Mobile".
        if (label.startsWith(u"_$!<") && label.endsWith(u">!$_"))
            label = label.mid(4, label.size() - 8);
        return label;
    }

    struct Card
    {
        Contacts::Origin origin;
        QString formatted;
        QString structured;
        QString nickname;
        QString organisation;
        struct Tel
        {
            QString value;
            QStringList types;
            // Stored lowercased, like the keys of labels, so a group name matches whatever its
            // case.
            QByteArray group;
            bool uri = false;
        };
        QList<Tel> tels;
        QHash<QByteArray, QString> labels;
        // Set when any of the card's properties went over MaxValue. The whole card is then
        // skipped.
        bool tooLong = false;
    };

    // The first non-blank of FN, N, NICKNAME and ORG, in that order. The result is empty when all
    // of them are blank.
    QString cardName(const Card &card)
    {
        for (const QString *name :
             {&card.formatted, &card.structured, &card.nickname, &card.organisation}) {
            if (!EntryText::isBlank(*name))
                return *name;
        }
        return {};
    }

    // tel:+39-040-555-0199;ext=12 is +39-040-555-0199 and the extension, dialled after a
    // pause; the other parameters are not dialled.
    void addTel(const Card::Tel &tel, const QString &label, ContactNumbers &numbers)
    {
        QString value = tel.value.trimmed();
        const bool telUri = value.startsWith(u"tel:", Qt::CaseInsensitive);
        // A value is read as a URI when VALUE=uri says so or when it starts with "tel:". A URI of
        // any other scheme is recorded as a problem.
        if (tel.uri || telUri) {
            if (!telUri) {
                numbers.addProblem(value, Contacts::Reason::NotANumber);
                return;
            }
            const QStringList parts = value.sliced(4).split(u';');
            value = QUrl::fromPercentEncoding(parts.first().toUtf8());
            // Only the ext parameter is kept. It is appended after a comma, the pause.
            for (const QString &parameter : parts.sliced(1)) {
                if (parameter.startsWith(u"ext=", Qt::CaseInsensitive))
                    value += u',' + QUrl::fromPercentEncoding(parameter.sliced(4).toUtf8());
            }
        }
        numbers.add(value, label);
    }

    void finish(const Card &card, Contacts::ReadResult &into)
    {
        const QString name = cardName(card);
        // The card is skipped without reading its numbers; its name is cleaned and cut to MaxName.
        if (card.tooLong) {
            into.skipped.append({card.origin,
                                 EntryText::cleanName(name).left(EntryText::MaxName),
                                 Contacts::Reason::TooLong,
                                 {}});
            return;
        }
        ContactNumbers numbers;
        for (const Card::Tel &tel : card.tels) {
            const QString own = groupLabel(card.labels.value(tel.group));
            // A grouped TEL with its own X-ABLABEL uses that label's words, so item1.TEL with
            // item1.X-ABLABEL:_$!<Mobile>!$_ is labelled from ["Mobile"]. Otherwise the TYPE
            // values are used.
            const QString label = !tel.group.isEmpty() && !own.isEmpty()
                    ? EntryText::label(own.split(u' ', Qt::SkipEmptyParts))
                    : EntryText::label(tel.types);
            addTel(tel, label, numbers);
        }
        numbers.finish(name, card.origin, into);
    }

    void skipUnfinished(const Card &card, Contacts::ReadResult &into)
    {
        into.skipped.append({card.origin,
                             EntryText::cleanName(cardName(card)).left(EntryText::MaxName),
                             Contacts::Reason::Unfinished,
                             QCoreApplication::translate("Contacts", "no END:VCARD")});
    }

    bool isCardMark(const Property &property, const char *mark)
    {
        // The value is trimmed, so "BEGIN:vcard " still counts.
        return property.is(mark) && equalsNoCase(property.value.trimmed(), "VCARD");
    }

    QStringList typesOf(const Property &property)
    {
        QStringList types;
        types.reserve(property.types.size());
        for (const QByteArrayView type : property.types)
            types << QString::fromUtf8(type).toLower();
        return types;
    }

    // A repeated FN, N, NICKNAME or ORG overwrites the earlier one, while each TEL is added.
    // X-ABLABEL is kept only when it has a group.
    void take(const Property &property, Card &card)
    {
        if (property.is("FN")) {
            card.formatted = text(decodeValue(property));
        } else if (property.is("N")) {
            card.structured = nameFromN(decodeValue(property));
        } else if (property.is("NICKNAME")) {
            card.nickname = text(decodeValue(property)).section(u',', 0, 0);
        } else if (property.is("ORG")) {
            card.organisation = organisation(decodeValue(property));
        } else if (property.is("TEL")) {
            card.tels.append({text(decodeValue(property)), typesOf(property),
                              property.group.toByteArray().toLower(),
                              equalsNoCase(property.valueType, "uri")});
        } else if (property.is("X-ABLABEL") && !property.group.isEmpty()) {
            card.labels.insert(property.group.toByteArray().toLower(), text(decodeValue(property)));
        }
    }

    // The cards being read: the one open, and how deep inside an AGENT's card the lines are.
    struct Cards
    {
        Contacts::ReadResult result;
        std::optional<Card> card;
        // Numbers the cards in the order they begin, from 1. BEGIN lines inside an AGENT's card
        // are not counted.
        int count = 0;
        // vCard 2.1 may hold another card as the value of AGENT, on the lines after it.
        int agentDepth = 0;
        // Holds for the next property handed to add only; read also clears it when it passes over
        // a line.
        bool agentNext = false;

        void add(const Property &property, bool tooLong, int lineNumber);
    };

    void Cards::add(const Property &property, bool tooLong, int lineNumber)
    {
        // The flag is read and cleared at once, so it lasts for this one property.
        const bool agent = std::exchange(agentNext, false);

        if (isCardMark(property, "BEGIN")) {
            // A BEGIN inside an open card opens a nested level only right after an empty AGENT or
            // inside a nested card already. Otherwise the open card had no END: it is skipped as
            // unfinished, and the new card starts.
            if (card && (agent || agentDepth > 0)) {
                ++agentDepth;
                return;
            }
            if (card)
                skipUnfinished(*card, result);
            card.emplace();
            card->origin = {++count, lineNumber};
            return;
        }
        // Lines outside any card are ignored.
        if (!card)
            return;
        // Inside an AGENT's card every line is ignored; only END closes a level.
        if (agentDepth > 0) {
            if (isCardMark(property, "END"))
                --agentDepth;
            return;
        }
        if (isCardMark(property, "END")) {
            finish(*card, result);
            card.reset();
            return;
        }
        // The over-long property itself is dropped. BEGIN and END are checked before this, so the
        // card's bounds still hold.
        if (tooLong) {
            card->tooLong = true;
            return;
        }
        if (property.is("AGENT") && property.value.trimmed().isEmpty())
            agentNext = true;
        take(property, *card);
    }

} // namespace

Contacts::ReadResult read(QByteArrayView bytes)
{
    // Holds the converted bytes when conversion was needed, so the views Lines hands out stay
    // valid until read returns.
    QByteArray converted;
    Lines lines(TextDecoding::asUtf8(bytes, converted));
    Cards cards;
    while (!lines.atEnd()) {
        const QByteArrayView first = lines.next();
        // The number of the property's first physical line, which becomes the card's origin.
        const int lineNumber = lines.number();
        const Name name = nameOf(first);
        if (name.complete && !isWanted(name.name)) {
            passOver(first, lines);
            // An unwanted line between an empty AGENT and its BEGIN ends the AGENT's claim. That
            // BEGIN then starts a new card.
            cards.agentNext = false;
            continue;
        }
        const Logical logical = gather(first, lines);
        const std::optional<Property> property = parse(logical.text());
        if (!property)
            continue; // a stray line: a broken fold of a note, for example
        cards.add(*property, logical.tooLong, lineNumber);
    }
    // A card still open at the end of the file is reported as unfinished.
    if (cards.card)
        skipUnfinished(*cards.card, cards.result);
    // The error is set only when no card was started at all.
    if (cards.count == 0)
        cards.result.error =
                QCoreApplication::translate("Contacts", "No vCard in it (no line BEGIN:VCARD).");
    return cards.result;
}

} // namespace VCardReader
