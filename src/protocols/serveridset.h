#pragma once

#include <QStringList>
#include <QVector>

// Server message ids (UIDL values) to look a listing's ids up in: the ids stay in their list,
// shared and not copied, and a table of their places finds one by the bytes the server sent,
// with no string made for each listed message. A server sends its ids as bytes, read as Latin-1:
// an id that is not Latin-1 text is never listed, so it is kept in the list and not in the table.
class ServerIdSet
{
public:
    ServerIdSet() = default;
    explicit ServerIdSet(const QStringList& ids);

    // Exact, letter case included.
    bool contains(const char* id, int length) const { return indexOf(id, length) >= 0; }
    // The place of the id in ids(), -1 when it is not there; of an id held more than once, its first.
    int indexOf(const char* id, int length) const;
    bool isEmpty() const { return m_ids.isEmpty(); }
    const QStringList& ids() const { return m_ids; }

private:
    uint hash(const char* id, int length) const;

    QStringList m_ids;
    // Drawn for each set: a server cannot choose ids that all fall on one place.
    uint m_seed = 0;
    // Each place holds an index into the ids plus one, 0 when free; a power of two places, at
    // least twice as many as there are ids, so that a search ends at the next free place soon.
    QVector<int> m_places;
};
