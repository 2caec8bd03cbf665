#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace hourlet::platform::db {

// Hands out one QString per distinct UTF-8 text: the rows of one read that repeat a text (the
// title of a project many tasks belong to, say) share its characters instead of each holding a
// copy, which saves the allocations and makes the copies and comparisons of those texts cheap.
// A reader asks for several such texts on every row, so the lookup is an open-addressing table
// over a flat array: one probe and one comparison for a text already seen.
class TextInterner {
public:
    QString text(QByteArrayView utf8);

private:
    struct Entry {
        size_t hash;
        QByteArray utf8;
        QString text;
    };
    void grow();

    std::vector<Entry> m_entries;
    std::vector<qsizetype> m_slots; // an entry's place plus one; 0 for a free slot
    size_t m_mask = 0;
};

} // namespace hourlet::platform::db
