/*
 * Finds or adds a text in an open-addressing table. The slot array holds places in the entry
 * vector and is probed linearly from the hash masked to the table size. grow() rebuilds the slots
 * from the stored hashes whenever the entries would fill more than half of them.
 */
#include "platform/db/TextInterner.h"

#include <QHashFunctions>

#include <cstring>

namespace hourlet::platform::db {

QString TextInterner::text(QByteArrayView utf8)
{
    if (m_slots.empty())
        grow();
    const size_t hash = qHashBits(utf8.data(), size_t(utf8.size()));
    size_t slot = hash & m_mask;
    // A slot holds an entry's place plus one, so 0 ends the probe. A free slot always exists
    // because the table is kept at most half full.
    while (const qsizetype place = m_slots[slot]) {
        const Entry& entry = m_entries[size_t(place - 1)];
        if (entry.hash == hash && entry.utf8.size() == utf8.size()
            && (utf8.isEmpty() || std::memcmp(entry.utf8.constData(), utf8.data(), size_t(utf8.size())) == 0))
            return entry.text;
        slot = (slot + 1) & m_mask;
    }
    // Copied only when the text is new.
    m_entries.push_back({hash, utf8.toByteArray(), QString::fromUtf8(utf8)});
    m_slots[slot] = qsizetype(m_entries.size());
    // With 64 slots, the 33rd entry makes 66 > 64 and doubles the table to 128.
    if (m_entries.size() * 2 > m_slots.size())
        grow();
    return m_entries.back().text;
}

void TextInterner::grow()
{
    const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
    m_slots.assign(size, 0);
    m_mask = size - 1;
    for (size_t place = 0; place < m_entries.size(); ++place) {
        size_t slot = m_entries[place].hash & m_mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = qsizetype(place + 1);
    }
}

} // namespace hourlet::platform::db
