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
    // A suffix's first characters packed into one integer, the first in the highest bits,
    // each as its rank among the characters in use (0 past the end of the number): integers
    // compare as the texts do, and a search touches no text until two keys are equal.
    struct Keyed
    {
        quint64 key;
        Suffix suffix;
    };
    static constexpr qsizetype Block = 32; // suffixes per precomputed lowest slot

    void build();
    void addNumber(int slot);
    void chooseKeys();
    // A character's place in the alphabet of the stored numbers, from 1; 0 when none holds it.
    quint64 rankOf(char16_t c) const;
    bool keyOf(QStringView text, quint64 &key) const;
    bool keyedSuffixes(int slot, std::vector<Keyed> &out) const;
    // Sorts the suffixes of one number, keyed, in the order of less().
    void sortOwnSuffixes(std::vector<Keyed> &suffixes) const;
    bool less(const Keyed &a, const Keyed &b) const;
    QStringView suffixText(Suffix suffix) const;
    int lowestSlotHolding(QStringView caller) const;
    int lowestSlotIn(qsizetype first, qsizetype last) const;
    void updateBlocksFrom(qsizetype first);

    const QList<BookFile::Entry> &m_slots;
    bool m_built = false;
    int m_indexedSlots = 0;
    QHash<QString, int> m_lowestSlotOf; // each stored number and the lowest slot holding it
    QList<qsizetype> m_lengths; // every length of a stored number, ascending
    std::vector<char16_t> m_alphabet; // the characters in use, ascending; rank = place + 1
    int m_bits = 1; // per character in a key
    int m_keyLength = 64; // characters in a key
    std::vector<quint64> m_keys; // of every suffix of every stored number, ascending
    std::vector<Suffix> m_suffixes; // in the order of m_keys, equal texts by slot
    std::vector<qint32> m_blockLowest; // the lowest slot of each Block of m_suffixes
};
