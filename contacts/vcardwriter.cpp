#include "vcardwriter.h"

#include "entrytext.h"

#include <QHash>

namespace VCardWriter {

namespace {

    QString escaped(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            if (c == u'\\' || c == u',' || c == u';')
                out += u'\\';
            if (c == u'\n')
                out += QLatin1StringView("\\n");
            else if (c != u'\r')
                out += c;
        }
        return out;
    }

    // A tel: URI holds a number of digits with "+" in front, "*" and "#"; pauses and anything
    // a user typed by hand are written as text, which vCard 4.0 still allows.
    bool fitsTelUri(const QString &number)
    {
        if (number.isEmpty())
            return false;
        for (qsizetype i = 0; i < number.size(); ++i) {
            const QChar c = number[i];
            if (!(c.isDigit() && c.unicode() < 128) && c != u'*' && c != u'#'
                && !(c == u'+' && i == 0))
                return false;
        }
        return true;
    }

    // Lines longer than 75 octets are folded (CR LF and a space), never inside a UTF-8
    // character.
    void appendLine(QByteArray &out, const QString &line)
    {
        const QByteArray bytes = line.toUtf8();
        qsizetype start = 0;
        qsizetype room = 75;
        while (bytes.size() - start > room) {
            qsizetype end = start + room;
            while (end > start && (uchar(bytes[end]) & 0xC0) == 0x80)
                --end;
            out += QByteArrayView(bytes).sliced(start, end - start);
            out += "\r\n ";
            start = end;
            room = 74;
        }
        out += QByteArrayView(bytes).sliced(start);
        out += "\r\n";
    }

    // The TYPE parameter for a label's words: import reads "cell" as "mobile", every other
    // word as it stands, and no type as "phone".
    QString typeParameter(const QStringList &words)
    {
        QStringList types;
        for (const QString &word : words) {
            if (word == u"mobile")
                types << QStringLiteral("cell");
            else if (word != u"phone")
                types << word;
        }
        if (types.isEmpty())
            return {};
        if (types.size() == 1)
            return QLatin1StringView(";TYPE=") + types.first();
        return QLatin1StringView(";TYPE=\"") + types.join(u',') + u'"';
    }

    void appendTel(QByteArray &out, const QString &number, const QString &type)
    {
        if (fitsTelUri(number))
            appendLine(out,
                       QLatin1StringView("TEL;VALUE=uri") + type + QLatin1StringView(":tel:")
                               + number);
        else if (!number.isEmpty())
            appendLine(out, QLatin1StringView("TEL;VALUE=text") + type + u':' + escaped(number));
    }

    struct Card
    {
        QString name;
        QList<qsizetype> entries;
    };

    // One card per contact: the entries import made of one contact's numbers ("Ana (mobile)",
    // "Ana (work)") are that contact again, in the order their first entry comes.
    QList<Card> cardsOf(const QList<BookFile::Entry> &entries)
    {
        QList<Card> cards;
        QHash<QString, qsizetype> cardOfName;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const EntryText::LabelledName split = EntryText::splitLabel(entries[i].name);
            if (split.words.isEmpty()) {
                cards.append({entries[i].name, {i}});
                continue;
            }
            const auto known = cardOfName.constFind(split.name);
            if (known != cardOfName.cend()) {
                cards[*known].entries.append(i);
            } else {
                cardOfName.insert(split.name, cards.size());
                cards.append({split.name, {i}});
            }
        }
        // A number alone keeps its whole name: import names a contact's only number so.
        for (Card &card : cards) {
            if (card.entries.size() == 1)
                card.name = entries[card.entries.first()].name;
        }
        return cards;
    }

} // namespace

QByteArray write(const QList<BookFile::Entry> &entries)
{
    QByteArray out;
    out.reserve(entries.size() * 80);
    for (const Card &card : cardsOf(entries)) {
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        appendLine(out, QLatin1StringView("FN:") + escaped(card.name));
        for (const qsizetype i : card.entries) {
            const QString type = card.entries.size() == 1
                    ? QString()
                    : typeParameter(EntryText::splitLabel(entries[i].name).words);
            appendTel(out, entries[i].number, type);
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

qsizetype contacts(const QList<BookFile::Entry> &entries) { return cardsOf(entries).size(); }

} // namespace VCardWriter
