/*
 * Builds and searches an open hash table over the bytes of the ids, with collisions settled by
 * stepping to the next place. The constructor and indexOf() must hash the same bytes with the same
 * seed and step alike, or a stored id is not found.
 */
#include "protocols/serveridset.h"

#include <QHash>
#include <QLatin1String>
#include <QRandomGenerator>
#include <QVarLengthArray>

namespace {
constexpr int kShortId = 64;

// The Latin-1 bytes of an id; false when it has a character outside Latin-1.
bool latin1Of(const QString& id, QVarLengthArray<char, kShortId>* bytes)
{
    bytes->resize(id.size());
    const QChar* chars = id.constData();
    for (int i = 0; i < id.size(); ++i) {
        const ushort c = chars[i].unicode();
        if (c > 0xff) {
            return false;
        }
        (*bytes)[i] = char(c);
    }
    return true;
}
} // namespace

ServerIdSet::ServerIdSet(const QStringList& ids)
    : m_ids(ids)
    , m_seed(QRandomGenerator::global()->generate())
{
    // Nine ids need at least 18 places and get 32; eight fit in 16. The power of two lets a mask
    // wrap the place.
    int places = 16;
    while (places < 2 * m_ids.size()) {
        places *= 2;
    }
    m_places.fill(0, places);
    const uint mask = uint(places - 1);
    QVarLengthArray<char, kShortId> bytes;
    for (int i = 0; i < m_ids.size(); ++i) {
        if (!latin1Of(m_ids.at(i), &bytes)) {
            continue;
        }
        uint place = hash(bytes.constData(), bytes.size()) & mask;
        // A repeated id lands further along the same path, so a search meets its first index
        // first.
        while (m_places.at(int(place)) != 0) {
            place = (place + 1) & mask;
        }
        m_places[int(place)] = i + 1;
    }
}

int ServerIdSet::indexOf(const char* id, int length) const
{
    // Without ids the table may have no places at all, and the mask and at() below would be
    // invalid.
    if (m_ids.isEmpty()) {
        return -1;
    }
    const uint mask = uint(m_places.size() - 1);
    const QLatin1String wanted(id, length);
    for (uint place = hash(id, length) & mask;; place = (place + 1) & mask) {
        const int index = m_places.at(int(place));
        if (index == 0) {
            return -1;
        }
        if (m_ids.at(index - 1) == wanted) {
            return index - 1;
        }
    }
}

uint ServerIdSet::hash(const char* id, int length) const
{
    return qHashBits(id, size_t(length), m_seed);
}
