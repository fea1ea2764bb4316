#pragma once

#include <QHash>
#include <QMultiHash>
#include <QtGlobal>

// Which fixture holds each cell: occupancyKey(x, y, z) -> fixture ID, with
// the reverse (fixture ID -> its keys) kept beside it, so that a fixture's
// entries go without a walk over every cell. Removing n fixtures from a full
// pixel map then costs O(n), not O(n · cells).
//
// A fixture normally holds one key; the few that hold more (duplicate IDs
// from a file, a cell reclaimed under an ID that already had one) keep the
// extra keys in a second, normally empty, table.
//
// Entries go by key, never through QHash::erase(iterator): that one steps
// to the next entry, walking the empty buckets of a thinning hash, and a
// hash emptied entry by entry that way costs quadratic time.
class OccupancyIndex
{
public:
    using const_iterator = QHash<quint64, int>::const_iterator;

    const_iterator cbegin() const { return m_cells.cbegin(); }
    const_iterator cend() const { return m_cells.cend(); }
    const_iterator begin() const { return m_cells.cbegin(); }
    const_iterator end() const { return m_cells.cend(); }
    const_iterator constBegin() const { return m_cells.cbegin(); }
    const_iterator constEnd() const { return m_cells.cend(); }
    const_iterator constFind(quint64 key) const { return m_cells.constFind(key); }

    int size() const { return m_cells.size(); }
    bool isEmpty() const { return m_cells.isEmpty(); }
    bool contains(quint64 key) const { return m_cells.contains(key); }
    int value(quint64 key, int fallback = 0) const { return m_cells.value(key, fallback); }

    // Number of keys the fixture holds.
    int countOf(int id) const
    {
        return m_firstKey.contains(id) ? 1 + m_moreKeys.count(id) : 0;
    }

    void reserve(int size)
    {
        m_cells.reserve(size);
        m_firstKey.reserve(size);
    }

    void clear()
    {
        m_cells.clear();
        m_firstKey.clear();
        m_moreKeys.clear();
    }

    // The cell goes to the fixture, whoever held it before.
    void insert(quint64 key, int id)
    {
        auto it = m_cells.find(key);
        if (it != m_cells.end()) {
            if (it.value() == id)
                return;
            forgetKey(it.value(), key);
            it.value() = id;
        } else {
            m_cells.insert(key, id);
        }
        rememberKey(id, key);
    }

    // The cell goes to the fixture only when nobody holds it; true when it did.
    bool insertIfFree(quint64 key, int id)
    {
        const int before = m_cells.size();
        int& holder = m_cells[key];
        if (m_cells.size() == before)
            return false;
        holder = id;
        rememberKey(id, key);
        return true;
    }

    // Frees the cell, whoever holds it.
    void remove(quint64 key)
    {
        auto it = m_cells.find(key);
        if (it == m_cells.end())
            return;
        forgetKey(it.value(), key);
        m_cells.remove(key);
    }

    // Frees every cell the fixture holds.
    void removeFixture(int id)
    {
        const auto first = m_firstKey.constFind(id);
        if (first == m_firstKey.cend())
            return;
        m_cells.remove(first.value());
        m_firstKey.remove(id);
        if (m_moreKeys.isEmpty() || !m_moreKeys.contains(id))
            return;
        for (const quint64 key : m_moreKeys.values(id))
            m_cells.remove(key);
        m_moreKeys.remove(id);
    }

private:
    void rememberKey(int id, quint64 key)
    {
        const int before = m_firstKey.size();
        quint64& first = m_firstKey[id];
        if (m_firstKey.size() != before)
            first = key;
        else
            m_moreKeys.insert(id, key);
    }

    void forgetKey(int id, quint64 key)
    {
        const auto first = m_firstKey.find(id);
        if (first == m_firstKey.end())
            return;
        if (first.value() != key) {
            m_moreKeys.remove(id, key);
            return;
        }
        // The fixture keeps its other keys: one of them moves up.
        const auto more = m_moreKeys.constFind(id);
        if (more != m_moreKeys.cend()) {
            const quint64 next = more.value();
            first.value() = next;
            m_moreKeys.remove(id, next);
        } else {
            m_firstKey.remove(id);
        }
    }

    QHash<quint64, int> m_cells;      // cell key -> holder
    QHash<int, quint64> m_firstKey;   // holder -> one of its keys
    QMultiHash<int, quint64> m_moreKeys; // holder -> its other keys
};
