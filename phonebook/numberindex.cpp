#include "numberindex.h"

#include <algorithm>
#include <climits>

namespace {

// Code unit order: the order the suffixes are sorted in and searched by.
int compareText(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void NumberIndex::reset()
{
    m_built = false;
    m_indexedSlots = 0;
    m_lowestSlotOf.clear();
    m_lengths.clear();
    m_suffixes = {};
    m_blockLowest = {};
}

void NumberIndex::slotAdded()
{
    if (!m_built)
        return;
    const int slot = m_indexedSlots++;
    const QString &number = m_slots.at(slot).number;
    if (number.isEmpty())
        return;
    addNumber(slot);

    // The new number's suffixes, sorted, merged in from the back: one pass, no second array.
    std::vector<Suffix> added;
    for (qint32 offset = 0; offset < number.size(); ++offset)
        added.push_back({slot, offset});
    std::sort(added.begin(), added.end(), [this](Suffix a, Suffix b) { return less(a, b); });
    const qsizetype oldSize = qsizetype(m_suffixes.size());
    m_suffixes.resize(m_suffixes.size() + added.size());
    qsizetype from = oldSize;
    qsizetype to = qsizetype(m_suffixes.size());
    for (qsizetype next = qsizetype(added.size()); next > 0;) {
        if (from > 0 && less(added[next - 1], m_suffixes[from - 1]))
            m_suffixes[--to] = m_suffixes[--from];
        else
            m_suffixes[--to] = added[--next];
    }
    updateBlocksFrom(from);
}

std::optional<int> NumberIndex::lowestSlotFor(QStringView caller)
{
    // An empty text lies within every text; it identifies no one.
    if (caller.isEmpty())
        return std::nullopt;
    if (!m_built)
        build();

    int lowest = INT_MAX;
    // Stored numbers that lie within the caller's: the caller's pieces of each stored length.
    for (const qsizetype length : std::as_const(m_lengths)) {
        if (length > caller.size())
            break;
        for (qsizetype at = 0; at + length <= caller.size(); ++at) {
            const auto it =
                    m_lowestSlotOf.constFind(QString::fromRawData(caller.data() + at, length));
            if (it != m_lowestSlotOf.cend())
                lowest = qMin(lowest, it.value());
        }
    }

    // Stored numbers that hold the caller's: the suffixes that begin with it, which sort
    // together right from the first suffix not below it.
    const auto begin = m_suffixes.cbegin();
    const auto first = std::partition_point(begin, m_suffixes.cend(), [&](Suffix s) {
        return compareText(suffixText(s), caller) < 0;
    });
    const auto last = std::partition_point(
            first, m_suffixes.cend(), [&](Suffix s) { return suffixText(s).startsWith(caller); });
    lowest = qMin(lowest, lowestSlotIn(first - begin, last - begin));

    if (lowest == INT_MAX)
        return std::nullopt;
    return lowest;
}

void NumberIndex::build()
{
    m_built = true;
    m_lowestSlotOf.reserve(m_slots.size());
    qsizetype characters = 0;
    for (m_indexedSlots = 0; m_indexedSlots < m_slots.size(); ++m_indexedSlots) {
        if (!m_slots.at(m_indexedSlots).number.isEmpty())
            addNumber(m_indexedSlots);
        characters += m_slots.at(m_indexedSlots).number.size();
    }
    sortAllSuffixes(characters);
    updateBlocksFrom(0);
}

void NumberIndex::sortAllSuffixes(qsizetype characters)
{
    // Comparing suffixes through their numbers reaches into memory all over the book. A
    // large book sorts in a fraction of the time by a key that packs each suffix's first
    // characters into one integer, each by its rank among the characters in use (0 for the
    // end of the number); the numbers are only compared where two keys are equal.
    std::vector<bool> used(0x10000);
    for (const BookFile::Entry &entry : m_slots) {
        for (const QChar c : entry.number)
            used[c.unicode()] = true;
    }
    std::vector<quint32> rank(0x10000);
    quint32 ranks = 0;
    for (quint32 c = 0; c < 0x10000; ++c) {
        if (used[c])
            rank[c] = ++ranks;
    }
    int bits = 1;
    while ((quint32(1) << bits) <= ranks)
        ++bits;
    const int keyLength = 64 / bits;
    const quint64 lastCharacter = (quint64(1) << bits) - 1;

    struct Keyed
    {
        quint64 key;
        Suffix suffix;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(characters));
    for (int slot = 0; slot < m_indexedSlots; ++slot) {
        const QString &number = m_slots.at(slot).number;
        // From the last suffix back: each key is the next one's, one character further on.
        quint64 key = 0;
        for (qint32 offset = qint32(number.size()) - 1; offset >= 0; --offset) {
            key = (key >> bits)
                    | (quint64(rank[number.at(offset).unicode()]) << (bits * (keyLength - 1)));
            keyed.push_back({key, {slot, offset}});
        }
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        // Equal keys with room left in them: both numbers ended at the same place.
        if ((a.key & lastCharacter) == 0)
            return a.suffix.slot < b.suffix.slot;
        return less(a.suffix, b.suffix);
    });
    m_suffixes.clear();
    m_suffixes.reserve(keyed.size());
    for (const Keyed &k : keyed)
        m_suffixes.push_back(k.suffix);
}

void NumberIndex::addNumber(int slot)
{
    const QString &number = m_slots.at(slot).number;
    // Slots come in rising order: the first one holding a number stays its lowest.
    if (!m_lowestSlotOf.contains(number))
        m_lowestSlotOf.insert(number, slot);
    const auto at = std::lower_bound(m_lengths.begin(), m_lengths.end(), number.size());
    if (at == m_lengths.end() || *at != number.size())
        m_lengths.insert(at, number.size());
}

QStringView NumberIndex::suffixText(Suffix suffix) const
{
    return QStringView(m_slots.at(suffix.slot).number).sliced(suffix.offset);
}

bool NumberIndex::less(Suffix a, Suffix b) const
{
    const int order = compareText(suffixText(a), suffixText(b));
    // Equal texts by slot, so the order is total and the same however the index was built.
    return order < 0 || (order == 0 && a.slot < b.slot);
}

int NumberIndex::lowestSlotIn(qsizetype first, qsizetype last) const
{
    int lowest = INT_MAX;
    for (; first < last && first % Block != 0; ++first)
        lowest = qMin(lowest, m_suffixes[first].slot);
    for (; first + Block <= last; first += Block)
        lowest = qMin(lowest, m_blockLowest[first / Block]);
    for (; first < last; ++first)
        lowest = qMin(lowest, m_suffixes[first].slot);
    return lowest;
}

void NumberIndex::updateBlocksFrom(qsizetype first)
{
    const qsizetype blocks = (qsizetype(m_suffixes.size()) + Block - 1) / Block;
    m_blockLowest.resize(size_t(blocks));
    for (qsizetype block = first / Block; block < blocks; ++block) {
        const qsizetype end = qMin(qsizetype(m_suffixes.size()), (block + 1) * Block);
        int lowest = INT_MAX;
        for (qsizetype i = block * Block; i < end; ++i)
            lowest = qMin(lowest, m_suffixes[i].slot);
        m_blockLowest[block] = lowest;
    }
}
