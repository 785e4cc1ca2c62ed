#include "numberindex.h"

#include <algorithm>
#include <climits>
#include <numeric>

void NumberIndex::reset()
{
    m_built = false;
    m_indexedSlots = 0;
    m_lowestSlotOf.clear();
    m_lengths.clear();
    m_alphabet = {};
    m_keys = {};
    m_suffixes = {};
    m_blockLowest = {};
}

void NumberIndex::slotAdded()
{
    if (!m_built)
        return;
    const int slot = m_indexedSlots++;
    if (m_slots.at(slot).number.isEmpty())
        return;
    std::vector<Keyed> added;
    if (!keyedSuffixes(slot, added)) {
        // A character no key has a rank for: the next lookup chooses the keys anew.
        reset();
        return;
    }
    addNumber(slot);

    // The new number's suffixes, sorted, merged in from the back: one pass, no second array.
    sortOwnSuffixes(added);
    qsizetype from = qsizetype(m_keys.size());
    qsizetype to = from + qsizetype(added.size());
    m_keys.resize(size_t(to));
    m_suffixes.resize(size_t(to));
    for (qsizetype next = qsizetype(added.size()); next > 0;) {
        --to;
        if (from > 0 && less(added[next - 1], {m_keys[from - 1], m_suffixes[from - 1]})) {
            --from;
            m_keys[to] = m_keys[from];
            m_suffixes[to] = m_suffixes[from];
        } else {
            --next;
            m_keys[to] = added[next].key;
            m_suffixes[to] = added[next].suffix;
        }
    }
    updateBlocksFrom(from);
}

void NumberIndex::sortOwnSuffixes(std::vector<Keyed> &suffixes) const
{
    // Compared as texts, the suffixes of a long number that repeats itself (keys typed on a
    // call) are equal up to its end: sorting them so costs the square of its length. Ranked
    // instead by their first characters, twice as many each pass, each pass sorts integers;
    // the key ranks them by the first m_keyLength. Suffixes of one number are never equal,
    // so the ranks end all different, in the order less() gives.
    const auto n = qint32(suffixes.size());
    std::vector<quint64> keys(static_cast<size_t>(n));
    for (const Keyed &k : suffixes)
        keys[size_t(k.suffix.offset)] = k.key;
    std::vector<qint32> order(static_cast<size_t>(n)); // offsets, in the order of their ranks
    std::iota(order.begin(), order.end(), 0);
    std::vector<qint32> rank(static_cast<size_t>(n)), next(static_cast<size_t>(n));
    // Ranks from 0 in the order sorted by before, equal where neither is before the other.
    const auto rankBy = [&](const auto &before) {
        std::sort(order.begin(), order.end(), before);
        next[size_t(order[0])] = 0;
        for (qint32 i = 1; i < n; ++i) {
            const qint32 previous = order[size_t(i - 1)];
            next[size_t(order[size_t(i)])] =
                    next[size_t(previous)] + (before(previous, order[size_t(i)]) ? 1 : 0);
        }
        rank.swap(next);
        return rank[size_t(order[size_t(n - 1)])] == n - 1;
    };
    bool distinct = rankBy([&](qint32 a, qint32 b) { return keys[size_t(a)] < keys[size_t(b)]; });
    for (qint32 width = m_keyLength; !distinct; width *= 2) {
        // A suffix that ends within width characters sorts before those that go on.
        const auto after = [&](qint32 offset) {
            return offset < n - width ? rank[size_t(offset + width)] + 1 : 0;
        };
        distinct = rankBy([&](qint32 a, qint32 b) {
            return rank[size_t(a)] != rank[size_t(b)] ? rank[size_t(a)] < rank[size_t(b)]
                                                      : after(a) < after(b);
        });
    }
    const qint32 slot = suffixes.front().suffix.slot;
    for (qint32 i = 0; i < n; ++i)
        suffixes[size_t(i)] = {keys[size_t(order[size_t(i)])], {slot, order[size_t(i)]}};
}

std::optional<int> NumberIndex::lowestSlotFor(QStringView caller)
{
    // An empty text lies within every text; it identifies no one.
    if (caller.isEmpty())
        return std::nullopt;
    if (!m_built)
        build();

    int lowest = lowestSlotHolding(caller);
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
    if (lowest == INT_MAX)
        return std::nullopt;
    return lowest;
}

void NumberIndex::build()
{
    reset();
    m_built = true;
    m_lowestSlotOf.reserve(m_slots.size());
    qsizetype characters = 0;
    for (; m_indexedSlots < m_slots.size(); ++m_indexedSlots) {
        const qsizetype size = m_slots.at(m_indexedSlots).number.size();
        if (size > 0)
            addNumber(m_indexedSlots);
        characters += size;
    }
    chooseKeys();

    std::vector<Keyed> keyed;
    keyed.reserve(size_t(characters));
    for (int slot = 0; slot < m_indexedSlots; ++slot)
        keyedSuffixes(slot, keyed);
    std::sort(keyed.begin(), keyed.end(),
              [this](const Keyed &a, const Keyed &b) { return less(a, b); });
    // Room to merge in the numbers added later: growing the arrays past their size copies
    // them whole, and touches as much fresh memory. Room not used is not touched.
    const size_t room = keyed.size() + keyed.size() / 4 + 4096;
    m_keys.reserve(room);
    m_suffixes.reserve(room);
    for (const Keyed &k : keyed) {
        m_keys.push_back(k.key);
        m_suffixes.push_back(k.suffix);
    }
    updateBlocksFrom(0);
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

void NumberIndex::chooseKeys()
{
    std::vector<bool> used(0x10000);
    for (int slot = 0; slot < m_indexedSlots; ++slot) {
        for (const QChar c : m_slots.at(slot).number)
            used[c.unicode()] = true;
    }
    m_alphabet.clear();
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (used[c])
            m_alphabet.push_back(char16_t(c));
    }
    // Room for every rank and 0 for the end: ten digits take four bits, sixteen to a key.
    m_bits = 1;
    while ((size_t(1) << m_bits) <= m_alphabet.size())
        ++m_bits;
    m_keyLength = 64 / m_bits;
}

quint64 NumberIndex::rankOf(char16_t c) const
{
    const auto at = std::lower_bound(m_alphabet.cbegin(), m_alphabet.cend(), c);
    return at != m_alphabet.cend() && *at == c ? quint64(at - m_alphabet.cbegin() + 1) : 0;
}

bool NumberIndex::keyOf(QStringView text, quint64 &key) const
{
    key = 0;
    const qsizetype n = qMin<qsizetype>(text.size(), m_keyLength);
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 rank = rankOf(text[i].unicode());
        if (rank == 0)
            return false;
        key |= rank << (m_bits * (m_keyLength - 1 - i));
    }
    return true;
}

bool NumberIndex::keyedSuffixes(int slot, std::vector<Keyed> &out) const
{
    const QString &number = m_slots.at(slot).number;
    std::vector<quint64> ranks;
    ranks.reserve(size_t(number.size()));
    for (const QChar c : number) {
        const quint64 rank = rankOf(c.unicode());
        if (rank == 0)
            return false;
        ranks.push_back(rank);
    }
    // From the last suffix back: each key is the next one's moved one character along.
    quint64 key = 0;
    for (qint32 offset = qint32(number.size()) - 1; offset >= 0; --offset) {
        key = (key >> m_bits) | (ranks[size_t(offset)] << (m_bits * (m_keyLength - 1)));
        out.push_back({key, {slot, offset}});
    }
    return true;
}

bool NumberIndex::less(const Keyed &a, const Keyed &b) const
{
    if (a.key != b.key)
        return a.key < b.key;
    // Equal keys with room left in them: both numbers ended at the same place.
    const quint64 lastCharacter = (quint64(1) << m_bits) - 1;
    if ((a.key & lastCharacter) != 0) {
        const int order = suffixText(a.suffix).compare(suffixText(b.suffix));
        if (order != 0)
            return order < 0;
    }
    // Equal texts by slot, so the order is the same however the index was built.
    return a.suffix.slot < b.suffix.slot;
}

QStringView NumberIndex::suffixText(Suffix suffix) const
{
    return QStringView(m_slots.at(suffix.slot).number).sliced(suffix.offset);
}

int NumberIndex::lowestSlotHolding(QStringView caller) const
{
    quint64 key = 0;
    if (!keyOf(caller, key))
        return INT_MAX; // a character no stored number has
    // The suffixes that begin with the caller's number sort together: those whose keys begin
    // with the key of its first characters, narrowed on the texts when it is longer.
    const int width = m_bits * int(qMin<qsizetype>(caller.size(), m_keyLength));
    const int shift = m_bits * m_keyLength - width;
    const quint64 prefix = key >> shift;
    const auto begin = m_keys.cbegin();
    const auto first = std::lower_bound(begin, m_keys.cend(), key);
    const bool lastPrefix = width == 64 ? prefix == ~quint64(0) : prefix + 1 == quint64(1) << width;
    const auto last = lastPrefix ? m_keys.cend()
                                 : std::lower_bound(first, m_keys.cend(), (prefix + 1) << shift);
    if (caller.size() <= m_keyLength)
        return lowestSlotIn(first - begin, last - begin);

    const auto suffixes = m_suffixes.cbegin();
    const auto from =
            std::partition_point(suffixes + (first - begin), suffixes + (last - begin),
                                 [&](Suffix s) { return suffixText(s).compare(caller) < 0; });
    const auto to = std::partition_point(from, suffixes + (last - begin), [&](Suffix s) {
        return suffixText(s).startsWith(caller);
    });
    return lowestSlotIn(from - suffixes, to - suffixes);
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
