#pragma once

#include "readresult.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

// What a phone book entry may hold. The book file keeps one entry a line, so an imported
// name or number never brings a line break into it, and every number is one a modem dials.
namespace EntryText {

// Longer names come only from damaged or hostile files.
constexpr qsizetype MaxName = 200;

// Line breaks, tabs and other control characters become spaces; white space runs become one
// space, and none is left at either end.
QString cleanName(const QString &text);
// Whether cleanName would leave nothing.
bool isBlank(QStringView text);

struct Number
{
    QString digits;
    std::optional<Contacts::Reason> problem;
};
// The dial string of a written number, by the one rule every number to dial follows
// (common/dialstring.h); why it is none in the words import reports.
Number cleanNumber(QStringView text);

// A short label from the words a file gives a number ("CELL", "Business Phone 2",
// "* Mobile"): "mobile", "work 2". Words that say nothing to the user ("voice", "pref") are
// dropped; a place ("home", "work") comes first.
QString label(const QStringList &words);

// An entry's name as import makes it for one of a contact's numbers, "Maria Rossi (work 2)":
// the contact's name and the label's words ("work"); the whole name and no words when the
// brackets hold no label import gives.
struct LabelledName
{
    QString name;
    QStringList words;
};
LabelledName splitLabel(const QString &entryName);

} // namespace EntryText

// The numbers of one contact, gathered as the file gives them, and the entries they make:
// one entry with the name alone for one number, one "Name (label)" for each of several.
class ContactNumbers
{
public:
    void add(const QString &number, const QString &label);
    // A number the file gives in a form that is none (a sip: address, for example).
    void addProblem(const QString &text, Contacts::Reason reason);
    // Appends the entries to found and the numbers left out to skipped.
    void finish(const QString &name, Contacts::Origin origin, Contacts::ReadResult &into) const;

private:
    struct Given
    {
        QString text;
        QString label;
    };
    struct Problem
    {
        QString text;
        Contacts::Reason reason;
    };
    struct Good
    {
        QString digits;
        QString label;
    };
    using Skip = std::function<void(Contacts::Reason reason, const QString &detail)>;

    // The numbers that make entries, each once; the others go to skip unless an empty one.
    // Whether any was reported.
    bool collectGood(const Skip &skip, QList<Good> &good) const;
    // One "Name (label)" entry for each number, numbered where labels repeat.
    static void nameEach(const QString &name, const QList<Good> &good, Contacts::Origin origin,
                         Contacts::ReadResult &into, const Skip &skip);

    QList<Given> m_given;
    QList<Problem> m_problems;
};
