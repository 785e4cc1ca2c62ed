#include "phonebook.h"

#include "bookfile.h"
#include "phonebooklog.h"

#include <common/wholefile.h>

#include <QCollatorSortKey>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// With no locale configured (LANG=C, as on many desktops started from a service) Qt compares
// code points, which puts "Émile" after "zed"; the English collation is the neutral one.
QCollator bookCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Case and accents only order names that are otherwise equal, so they stay together.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

PhoneBook::PhoneBook(QString filePath, QObject *parent)
    : QAbstractListModel(parent)
    , m_filePath(std::move(filePath))
    , m_collator(bookCollator())
{ }

void PhoneBook::LoadBook()
{
    const BookFile::Bytes file = BookFile::read(m_filePath);
    if (!file.error.isEmpty()) {
        if (QFileInfo::exists(m_filePath))
            qCWarning(lcPhoneBook) << "could not read" << m_filePath << ":" << file.error;
        else
            qCInfo(lcPhoneBook) << "no phone book at" << m_filePath << "yet";
    }
    BookFile::Parsed parsed = BookFile::parse(file.bytes);
    if (parsed.damaged)
        qCWarning(lcPhoneBook) << m_filePath << "ends inside an entry; kept the"
                               << parsed.entries.size() << "entries before it";

    beginResetModel();
    // Slots in file order, taken over as they were read: the first load of a large book in
    // a fresh process pays for every page of memory it touches.
    m_slots = std::move(parsed.entries);
    m_callerIndex.reset();
    m_keyIndex.reset();
    m_rows.resize(m_slots.size());
    std::iota(m_rows.begin(), m_rows.end(), 0);
    // Varnel writes the file in list order, so checking costs one comparison per entry and
    // sorting is left for files written otherwise.
    if (!inListOrder())
        sortRows();
    endResetModel();
    qCDebug(lcPhoneBook) << "loaded" << m_rows.size() << "entries from" << m_filePath;
}

void PhoneBook::AddEntry(const QString &name, const QString &number)
{
    const int slot = BookCount();
    m_slots.append({name, number});
    m_callerIndex.slotAdded();
    const int row = sortedRowFor(name);
    beginInsertRows({}, row, row);
    m_rows.insert(row, slot);
    endInsertRows();
    WriteBook();
}

void PhoneBook::AddEntries(const QList<BookFile::Entry> &entries)
{
    const int firstSlot = BookCount();
    m_slots.append(entries);
    // An import brings thousands of numbers: merging each into the caller index would cost
    // one pass over the index per number, building it anew at the next lookup costs one.
    m_callerIndex.reset();
    // One insertion per run of new entries that end up side by side, from the top down, so
    // each insertion lands on the row it keeps.
    const std::vector<Place> places = placesOfSlotsFrom(firstSlot);
    for (std::size_t i = 0; i < places.size();) {
        std::size_t end = i + 1;
        while (end < places.size() && places[end].row == places[end - 1].row + 1)
            ++end;
        const int first = places[i].row;
        beginInsertRows({}, first, places[end - 1].row);
        m_rows.insert(first, qsizetype(end - i), 0);
        for (std::size_t k = i; k < end; ++k)
            m_rows[places[k].row] = places[k].slot;
        endInsertRows();
        i = end;
    }
    WriteBook();
}

void PhoneBook::RemoveRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int count = rowCount();
    rows.removeIf([count](int row) { return row < 0 || row >= count; });

    // From the last row up, one removal per run of neighbouring rows.
    for (qsizetype i = 0; i < rows.size();) {
        const int last = rows[i];
        int first = last;
        while (++i < rows.size() && rows[i] == first - 1)
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
    }
    WriteBook();
}

QList<BookFile::Entry> PhoneBook::listedEntries() const
{
    QList<BookFile::Entry> entries;
    entries.reserve(m_rows.size());
    for (int slot : std::as_const(m_rows))
        entries.append(m_slots.at(slot));
    return entries;
}

bool PhoneBook::WriteBook()
{
    const std::optional<QString> error =
            WholeFile::save(m_filePath, BookFile::format(m_slots, m_rows));
    if (!error) {
        emit written();
        return true;
    }
    const QString path = QFileInfo(m_filePath).absoluteFilePath();
    qCWarning(lcPhoneBook) << "could not write" << path << ":" << *error;
    emit writeFailed(path, *error);
    return false;
}

std::optional<int> PhoneBook::slotForCaller(const QString &number) const
{
    if (m_keyIndex.hasKey())
        return m_keyIndex.lowestSlotFor(number);
    return m_callerIndex.lowestSlotFor(number);
}

int PhoneBook::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PhoneBook::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int slot = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_slots.at(slot).name;
    case SlotRole:
        return slot;
    case NumberRole:
        return m_slots.at(slot).number;
    case Qt::ToolTipRole: // the list is narrower than most names and numbers
        return QString(m_slots.at(slot).name + u'\n' + m_slots.at(slot).number);
    default:
        return {};
    }
}

int PhoneBook::sortedRowFor(const QString &name) const
{
    // After the last equal name, so a second entry of one name lists below the first.
    const auto it = std::upper_bound(m_rows.cbegin(), m_rows.cend(), name,
                                     [this](const QString &key, int slot) {
                                         return m_collator.compare(key, m_slots.at(slot).name) < 0;
                                     });
    return int(it - m_rows.cbegin());
}

std::vector<PhoneBook::Place> PhoneBook::placesOfSlotsFrom(int firstSlot) const
{
    // The new names are ordered by sort keys, then merged into the list walking both once:
    // ten thousand names placed among ten thousand by binary search would take a few hundred
    // thousand collations.
    std::vector<QCollatorSortKey> newKeys;
    newKeys.reserve(BookCount() - firstSlot);
    std::vector<int> added;
    added.reserve(BookCount() - firstSlot);
    for (int slot = firstSlot; slot < BookCount(); ++slot) {
        newKeys.push_back(m_collator.sortKey(m_slots.at(slot).name));
        added.push_back(slot);
    }
    const auto newKey = [&](int slot) -> const QCollatorSortKey & {
        return newKeys[std::size_t(slot - firstSlot)];
    };
    std::stable_sort(added.begin(), added.end(),
                     [&](int a, int b) { return newKey(a).compare(newKey(b)) < 0; });

    // As AddEntry places one name after every equal one already listed, each new entry goes
    // after the listed entries of an equal name and after the new ones before it.
    std::vector<Place> places;
    places.reserve(added.size());
    qsizetype listed = 0;
    for (std::size_t k = 0; k < added.size(); ++k) {
        const QString &name = m_slots.at(added[k]).name;
        while (listed < m_rows.size()
               && m_collator.compare(m_slots.at(m_rows[listed]).name, name) <= 0)
            ++listed;
        places.push_back({int(listed + qsizetype(k)), added[k]});
    }
    return places;
}

bool PhoneBook::inListOrder() const
{
    for (qsizetype slot = 1; slot < m_slots.size(); ++slot) {
        if (m_collator.compare(m_slots.at(slot - 1).name, m_slots.at(slot).name) > 0)
            return false;
    }
    return true;
}

void PhoneBook::sortRows()
{
    // Sort keys make a large book quick to order; a stable sort gives the same list as
    // inserting each entry at its sorted place after the equal names before it.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_slots.size());
    for (const BookFile::Entry &entry : std::as_const(m_slots))
        keys.push_back(m_collator.sortKey(entry.name));
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&keys](int a, int b) { return keys[a].compare(keys[b]) < 0; });
}
