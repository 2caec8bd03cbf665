/*
 * Sorts occurrences into four lists by time base and length; finish must run after the last add,
 * since visit binary-searches the short lists by start.
 */
#include "platform/calendar/OccurrenceTable.h"

namespace hourlet::platform::calendar {

void OccurrenceTable::add(TimeBase base, qint64 start, qint64 duration, quint32 entry)
{
    // Every base but Absolute is kept in wall-clock seconds.
    const int kind = base == TimeBase::Absolute ? 0 : 1;
    const Occurrence occurrence{start, start + duration, entry};
    (duration <= shortLength ? m_short : m_long)[kind].push_back(occurrence);
}

void OccurrenceTable::finish()
{
    for (std::vector<Occurrence>& occurrences : m_short) {
        // Only the short lists are sorted, because visit scans each long list whole.
        std::sort(occurrences.begin(), occurrences.end(),
                  [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
        occurrences.shrink_to_fit();
    }
    for (std::vector<Occurrence>& occurrences : m_long)
        occurrences.shrink_to_fit();
}

size_t OccurrenceTable::size() const
{
    return m_short[0].size() + m_short[1].size() + m_long[0].size() + m_long[1].size();
}

} // namespace hourlet::platform::calendar
