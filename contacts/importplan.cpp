#include "importplan.h"

#include <phonebook/phonebook.h>

#include <QCoreApplication>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

using Pair = std::pair<QString, QString>;

} // namespace

ImportPlan::ImportPlan(const Contacts::ReadResult &read, const PhoneBook &book)
    : m_skipped(read.skipped)
{
    QSet<Pair> listed;
    listed.reserve(book.rowCount());
    for (const BookFile::Entry &entry : book.listedEntries())
        listed.insert({entry.name, entry.number});
    QSet<Pair> fromFile;
    fromFile.reserve(read.found.size());
    m_additions.reserve(read.found.size());
    for (const Contacts::Found &found : read.found) {
        const Pair pair {found.entry.name, found.entry.number};
        if (listed.contains(pair)) {
            m_skipped.append({found.origin, found.entry.name, Contacts::Reason::InBook, {}});
        } else if (fromFile.contains(pair)) {
            m_skipped.append({found.origin, found.entry.name, Contacts::Reason::Repeated, {}});
        } else {
            fromFile.insert(pair);
            m_additions.append(found.entry);
            m_added.append(found);
        }
    }
    std::stable_sort(m_skipped.begin(), m_skipped.end(),
                     [](const Contacts::Skipped &a, const Contacts::Skipped &b) {
                         return a.origin.line < b.origin.line;
                     });
}

QString ImportPlan::summary() const
{
    QString text = m_additions.size() == 1
            ? QCoreApplication::translate("Contacts", "1 entry to add")
            : QCoreApplication::translate("Contacts", "%1 entries to add").arg(m_additions.size());
    if (m_skipped.isEmpty())
        return text + u'.';
    return text
            + QCoreApplication::translate("Contacts", "; %1 left out: %2.")
                      .arg(m_skipped.size())
                      .arg(reasons());
}

QString ImportPlan::reasons() const
{
    QMap<Contacts::Reason, int> counts;
    for (const Contacts::Skipped &skipped : m_skipped)
        ++counts[skipped.reason];
    QStringList reasons;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        reasons << QStringLiteral("%1 (%2)").arg(Contacts::describe(it.key())).arg(it.value());
    return reasons.join(QStringLiteral(", "));
}

QStringList ImportPlan::details() const
{
    QStringList lines;
    lines.reserve(m_skipped.size());
    for (const Contacts::Skipped &skipped : m_skipped)
        lines << Contacts::describe(skipped);
    return lines;
}
