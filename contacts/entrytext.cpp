#include "entrytext.h"

#include <common/dialstring.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace EntryText {

namespace {

    bool breaksName(QChar c)
    {
        // Also U+2028 and U+2029, which some editors treat as line ends, and a byte order
        // mark, which decoders drop at the start of a text and would change the name.
        return c.isSpace() || c == QChar::ByteOrderMark || c.category() == QChar::Other_Control
                || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph;
    }

    QString quoted(QStringView text)
    {
        constexpr qsizetype Shown = 40;
        if (text.size() <= Shown)
            return u'"' + text.toString() + u'"';
        return u'"' + text.first(Shown).toString() + QStringLiteral("...\"");
    }

} // namespace

bool isBlank(QStringView text) { return std::all_of(text.begin(), text.end(), breaksName); }

QString cleanName(const QString &text)
{
    // Most names are clean already and are shared, not copied.
    bool clean = text.isEmpty() || (!breaksName(text.front()) && !breaksName(text.back()));
    for (qsizetype i = 0; clean && i < text.size(); ++i)
        clean = text[i] == u' ' ? text[i + 1] != u' ' : !breaksName(text[i]);
    if (clean)
        return text;

    QString name;
    name.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (breaksName(c)) {
            space = !name.isEmpty();
            continue;
        }
        if (space)
            name += u' ';
        space = false;
        name += c;
    }
    return name;
}

Number cleanNumber(QStringView text)
{
    using DialString::Problem;
    const DialString::Cleaned cleaned = DialString::clean(text);
    switch (cleaned.problem) {
    case Problem::None:
        return {cleaned.digits, {}};
    case Problem::TooLong:
        return {{}, Contacts::Reason::TooLong};
    case Problem::NoDigit:
        if (text.trimmed().isEmpty())
            return {{}, Contacts::Reason::NoNumber};
        break;
    case Problem::NotDialable:
    case Problem::PlusInside:
        break;
    }
    return {{}, Contacts::Reason::NotANumber};
}

QString label(const QStringList &words)
{
    QStringList places;
    QStringList others;
    for (const QString &given : words) {
        QString word = given.toLower().trimmed();
        if (word == u"*") // web mail marks the primary number "* Mobile"
            continue;
        if (word.startsWith(u'*'))
            word.remove(0, 1);
        if (word.isEmpty() || word == u"voice" || word == u"pref" || word == u"internet"
            || word == u"x-voice" || word.startsWith(u"x-"))
            continue;
        if (word == u"cell" || word == u"cellular" || word == u"mobil")
            word = QStringLiteral("mobile");
        else if (word == u"business" || word == u"office")
            word = QStringLiteral("work");
        else if (word == u"primary")
            word = QStringLiteral("main");
        QStringList &list = (word == u"home" || word == u"work") ? places : others;
        if (!places.contains(word) && !others.contains(word))
            list.append(word);
    }
    return (places + others).join(u' ');
}

LabelledName splitLabel(const QString &entryName)
{
    // The words label() gives for the kinds of number address books know, and "phone" for a
    // number without one. Not "fax": import leaves fax numbers out, so an entry named so was
    // named by hand.
    static const QStringList known {u"home"_s,  u"work"_s,     u"mobile"_s, u"main"_s,
                                    u"pager"_s, u"other"_s,    u"phone"_s,  u"text"_s,
                                    u"video"_s, u"textphone"_s};
    static const QRegularExpression pattern(u"^(.*\\S) \\(([a-z ]+?)(?: [0-9]+)?\\)$"_s);
    const QRegularExpressionMatch match = pattern.match(entryName);
    if (!match.hasMatch())
        return {entryName, {}};
    const QStringList words = match.captured(2).split(u' ');
    for (const QString &word : words) {
        if (!known.contains(word))
            return {entryName, {}};
    }
    return {match.captured(1), words};
}

} // namespace EntryText

void ContactNumbers::add(const QString &number, const QString &label)
{
    m_given.append({number, label});
}

void ContactNumbers::addProblem(const QString &text, Contacts::Reason reason)
{
    m_problems.append({text, reason});
}

void ContactNumbers::finish(const QString &givenName, Contacts::Origin origin,
                            Contacts::ReadResult &into) const
{
    using Contacts::Reason;
    const QString name = EntryText::cleanName(givenName);
    const Skip skip = [&](Reason reason, const QString &detail) {
        into.skipped.append({origin, name.left(EntryText::MaxName), reason, detail});
    };
    if (name.isEmpty()) {
        QStringList numbers;
        for (const Given &given : m_given)
            numbers << given.text;
        skip(Reason::NoName, numbers.join(QStringLiteral(", ")).left(EntryText::MaxName));
        return;
    }
    if (name.size() > EntryText::MaxName) {
        skip(Reason::TooLong, {});
        return;
    }

    QList<Good> good;
    const bool reported = collectGood(skip, good);
    if (good.isEmpty()) {
        if (!reported)
            skip(Reason::NoNumber, {});
        return;
    }
    if (good.size() == 1) {
        into.found.append({{name, good.first().digits}, origin});
        return;
    }
    nameEach(name, good, origin, into, skip);
}

bool ContactNumbers::collectGood(const Skip &skip, QList<Good> &good) const
{
    using Contacts::Reason;
    QSet<QString> seen;
    bool reported = false;
    for (const Problem &problem : m_problems) {
        skip(problem.reason, EntryText::quoted(problem.text));
        reported = true;
    }
    for (const Given &given : m_given) {
        // A voice modem calling a fax machine reaches no one.
        if (given.label.split(u' ').contains(u"fax")) {
            skip(Reason::Fax, EntryText::quoted(given.text));
            reported = true;
            continue;
        }
        const EntryText::Number number = EntryText::cleanNumber(given.text);
        if (number.problem) {
            // An empty number beside others is no loss worth reporting.
            if (*number.problem != Reason::NoNumber) {
                skip(*number.problem, EntryText::quoted(given.text));
                reported = true;
            }
            continue;
        }
        // One number listed as both "home" and "work" is one entry.
        if (seen.contains(number.digits))
            continue;
        seen.insert(number.digits);
        good.append({number.digits, given.label});
    }
    return reported;
}

void ContactNumbers::nameEach(const QString &name, const QList<Good> &good, Contacts::Origin origin,
                              Contacts::ReadResult &into, const Skip &skip)
{
    QHash<QString, int> uses;
    for (const Good &number : std::as_const(good)) {
        // Labels come from the file too: a header or a TYPE may hold anything.
        QString label = EntryText::cleanName(number.label);
        if (label.isEmpty())
            label = QStringLiteral("phone");
        const int use = ++uses[label];
        const QString entryName = use == 1 ? QStringLiteral("%1 (%2)").arg(name, label)
                                           : QStringLiteral("%1 (%2 %3)").arg(name, label).arg(use);
        if (entryName.size() > EntryText::MaxName)
            skip(Contacts::Reason::TooLong, number.digits);
        else
            into.found.append({{entryName, number.digits}, origin});
    }
}
