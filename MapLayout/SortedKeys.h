#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// A multiset of 64-bit keys kept as one sorted array. Removing a whole pixel
// map asks hundreds of thousands of membership questions; a hash set would
// allocate a node per entry and scatter them over memory, this keeps them in
// one block. Fill with add(), then seal() once before asking.
class SortedKeys
{
public:
    void reserve(size_t n) { m_keys.reserve(n); }
    void add(quint64 key) { m_keys.push_back(key); }
    void seal()
    {
        std::sort(m_keys.begin(), m_keys.end());
        m_taken.assign(m_keys.size(), 0);
    }
    bool isEmpty() const { return m_keys.empty(); }
    size_t size() const { return m_keys.size(); }
    const std::vector<quint64>& keys() const { return m_keys; }

    bool contains(quint64 key) const { return std::binary_search(m_keys.begin(), m_keys.end(), key); }

    // Uses up one occurrence of the key; false when none is left.
    bool take(quint64 key)
    {
        const auto lo = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        if (lo == m_keys.end() || *lo != key)
            return false;
        const auto hi = std::upper_bound(lo, m_keys.end(), key);
        quint32& taken = m_taken[size_t(lo - m_keys.begin())];
        if (taken >= quint32(hi - lo))
            return false;
        ++taken;
        return true;
    }

    // Key of a fixture ID in a universe list.
    static quint64 universeId(int universe, int id)
    {
        return (quint64(quint32(universe)) << 32) | quint32(id);
    }
    // Key of a fixture ID on a layer in a universe list (layers kept to 17
    // bits, universes to 15).
    static quint64 universeLayerId(int universe, int layer, int id)
    {
        return (quint64(quint32(universe) & 0x7FFF) << 49) | (quint64(quint32(layer) & 0x1FFFF) << 32) | quint32(id);
    }
    static int universeOf(quint64 key) { return int(key >> 32); }
    static int universeOfLayerKey(quint64 key) { return int(key >> 49); }

private:
    std::vector<quint64> m_keys;
    std::vector<quint32> m_taken;
};

// The distinct pointers of a list, in their first order.
template <typename T>
std::vector<T*> distinctInOrder(const std::vector<T*>& list)
{
    std::vector<std::pair<T*, size_t>> sorted;
    sorted.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i])
            sorted.emplace_back(list[i], i);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<char> keep(list.size(), 0);
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i].first != sorted[i - 1].first)
            keep[sorted[i].second] = 1;
    }
    std::vector<T*> out;
    out.reserve(sorted.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (keep[i])
            out.push_back(list[i]);
    }
    return out;
}
