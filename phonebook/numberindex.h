#pragma once

#include "bookfile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The caller lookup over the phone book's slot table: the lowest slot whose non-empty stored
// number lies within a caller's number or holds it, found without examining every slot.
// The first half of the rule probes a table of the stored numbers with each piece of the
// caller's number that is as long as some stored number; the second searches the sorted
// ends (suffixes) of all stored numbers for those that begin with the caller's number.
//
// Built on the first lookup rather than when the book is loaded, so start-up does not wait
// for it; from then on each slot added at the end of the table is merged in.
class NumberIndex
{
public:
    // table is the slot table to index, owned by the caller and only ever appended to.
    explicit NumberIndex(const QList<BookFile::Entry> &table)
        : m_slots(table)
    { }

    // The table was filled anew.
    void reset();
    // One more slot at the end of the table.
    void slotAdded();

    std::optional<int> lowestSlotFor(QStringView caller);

private:
    struct Suffix
    {
        qint32 slot;
        qint32 offset;
    };
    static constexpr qsizetype Block = 32; // suffixes per precomputed lowest slot

    void build();
    void sortAllSuffixes(qsizetype characters);
    void addNumber(int slot);
    QStringView suffixText(Suffix suffix) const;
    bool less(Suffix a, Suffix b) const;
    int lowestSlotIn(qsizetype first, qsizetype last) const;
    void updateBlocksFrom(qsizetype first);

    const QList<BookFile::Entry> &m_slots;
    bool m_built = false;
    int m_indexedSlots = 0;
    QHash<QString, int> m_lowestSlotOf; // each stored number and the lowest slot holding it
    QList<qsizetype> m_lengths; // every length of a stored number, ascending
    std::vector<Suffix> m_suffixes; // every suffix of every stored number, in text order
    std::vector<qint32> m_blockLowest; // the lowest slot of each Block of m_suffixes
};
