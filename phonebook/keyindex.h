#pragma once

#include "bookfile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// The caller lookup by what numbers are rather than how they are written: the lowest slot
// whose stored number has the caller's key. A key may cost far more than a hash lookup (it
// parses the number), so stored numbers are not all keyed up front: they are grouped by
// their last digits, which every way of writing one number shares, and only the few that
// share the caller's are keyed, each once.
class KeyIndex
{
public:
    // Turns a written number into its key; an empty key matches nothing. Numbers with one
    // key must end in the same digits once written with more than a few of them: true of
    // telephone numbers, whose own digits always come last.
    using Key = std::function<QString(QStringView)>;

    // table is the slot table to index, owned by the caller and only ever appended to.
    explicit KeyIndex(const QList<BookFile::Entry> &table)
        : m_slots(table)
    { }

    void setKey(Key key);
    bool hasKey() const { return bool(m_key); }
    // The table was filled anew.
    void reset();

    std::optional<int> lowestSlotFor(QStringView caller);

private:
    // The last digits that group numbers; numbers written with fewer are keyed up front.
    static constexpr int TailDigits = 7;

    // The group of a written number: its last TailDigits digits, or empty when it has fewer.
    // A number holding letters ("1-800-FLOWERS") is grouped by its key's digits, since the key
    // reads the letters as the keypad's digits.
    QString tailOf(QStringView number, const QString &key) const;
    const QString &keyOfSlot(int slot);
    void indexNewSlots();
    std::optional<int> lowestOfAll(const QString &key);

    const QList<BookFile::Entry> &m_slots;
    Key m_key;
    int m_indexedSlots = 0;
    QHash<QString, QList<int>> m_slotsByTail; // rising slots
    // The short stored numbers ("112", "0555"), keyed as they are indexed.
    QHash<QString, int> m_lowestShortSlotOf;
    QHash<int, QString> m_keyOf; // the keys worked out so far
    // Every slot keyed: only a caller too short to group asks for it.
    QHash<QString, int> m_lowestSlotOf;
    int m_keyedSlots = 0;
};
