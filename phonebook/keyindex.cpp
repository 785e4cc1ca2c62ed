/*
 * Finds the lowest slot whose stored number has a caller's key, working out each key only when
 * needed and caching it in m_keyOf. A caller with at least TailDigits digits is checked against
 * the short stored numbers and the slots sharing its last digits. A shorter caller falls back to
 * lowestOfAll, which keys every slot. Each scan advances its own counter over the appended table,
 * so new slots are taken in at the next lookup. setKey and reset clear every cache.
 */
#include "keyindex.h"

#include <algorithm>

namespace {

bool holdsLetters(QStringView number)
{
    return std::any_of(number.begin(), number.end(), [](QChar c) { return c.isLetter(); });
}

} // namespace

void KeyIndex::setKey(Key key)
{
    m_key = std::move(key);
    reset();
}

void KeyIndex::reset()
{
    m_indexedSlots = 0;
    m_slotsByTail.clear();
    m_lowestShortSlotOf.clear();
    m_keyOf.clear();
    m_lowestSlotOf.clear();
    m_keyedSlots = 0;
}

QString KeyIndex::tailOf(QStringView number, const QString &key) const
{
    const QStringView digitsFrom = holdsLetters(number) ? QStringView(key) : number;
    QString tail(TailDigits, Qt::Uninitialized);
    int found = 0;
    // Digits are read from the end, skipping other characters, and written into tail from its last
    // place: "+39 06 1234567" gives "1234567", and a number with six digits gives an empty group.
    for (auto c = digitsFrom.crbegin(); c != digitsFrom.crend() && found < TailDigits; ++c) {
        if (c->isDigit())
            tail[TailDigits - ++found] = *c;
    }
    return found == TailDigits ? tail : QString();
}

const QString &KeyIndex::keyOfSlot(int slot)
{
    auto it = m_keyOf.find(slot);
    if (it == m_keyOf.end())
        it = m_keyOf.insert(slot, m_key(m_slots.at(slot).number));
    return it.value();
}

void KeyIndex::indexNewSlots()
{
    // Slots are only ever appended: the ones stored since the last lookup are indexed now,
    // in rising order, so every group stays in rising slot order.
    for (; m_indexedSlots < m_slots.size(); ++m_indexedSlots) {
        const QString &number = m_slots.at(m_indexedSlots).number;
        const bool letters = holdsLetters(number);
        // Only a number holding letters is keyed to find its group; the others wait until a
        // caller's tail matches theirs.
        const QString tail = tailOf(number, letters ? keyOfSlot(m_indexedSlots) : QString());
        if (!tail.isEmpty()) {
            m_slotsByTail[tail].append(m_indexedSlots);
            continue;
        }
        const QString &key = keyOfSlot(m_indexedSlots);
        // Slots arrive in rising order, so the first slot with a key stays its lowest.
        if (!key.isEmpty() && !m_lowestShortSlotOf.contains(key))
            m_lowestShortSlotOf.insert(key, m_indexedSlots);
    }
}

std::optional<int> KeyIndex::lowestOfAll(const QString &key)
{
    for (; m_keyedSlots < m_slots.size(); ++m_keyedSlots) {
        const QString &slotKey = keyOfSlot(m_keyedSlots);
        if (!slotKey.isEmpty() && !m_lowestSlotOf.contains(slotKey))
            m_lowestSlotOf.insert(slotKey, m_keyedSlots);
    }
    if (const auto it = m_lowestSlotOf.constFind(key); it != m_lowestSlotOf.cend())
        return it.value();
    return std::nullopt;
}

std::optional<int> KeyIndex::lowestSlotFor(QStringView caller)
{
    if (!m_key)
        return std::nullopt;
    const QString key = m_key(caller);
    if (key.isEmpty())
        return std::nullopt;
    const QString tail = tailOf(caller, key);
    // A caller written with so few digits ("+39 112") may be one number with a stored number
    // written with many ("0039112"), in another group: only every key tells.
    if (tail.isEmpty())
        return lowestOfAll(key);

    indexNewSlots();
    std::optional<int> lowest;
    if (const auto it = m_lowestShortSlotOf.constFind(key); it != m_lowestShortSlotOf.cend())
        lowest = it.value();
    if (const auto group = m_slotsByTail.constFind(tail); group != m_slotsByTail.cend()) {
        for (const int slot : group.value()) {
            // Short slots never sit in a group, so a group slot above the lowest short one cannot
            // win: with short slot 4 and group [2, 9], only slot 2 is keyed.
            if (lowest && slot > *lowest)
                break;
            if (keyOfSlot(slot) == key)
                return slot;
        }
    }
    return lowest;
}
