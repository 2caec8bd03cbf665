#pragma once

#include "platform/calendar/EventSeries.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace hourlet::platform::calendar {

// The keys of a query in both kinds of seconds: absolute, and wall clock (for floating times
// and all-day events, widened by the largest offset a zone may have).
struct QueryKeys {
    qint64 absoluteLow;
    qint64 absoluteHigh;
    qint64 wallLow;
    qint64 wallHigh;
};

// Occurrences sorted by start, so a query looks only at those that may overlap its interval
// rather than at every stored event. Long occurrences are kept apart and looked at always: a
// few of them must not widen the search for all others.
class OccurrenceTable {
public:
    void add(TimeBase base, qint64 start, qint64 duration, quint32 entry);
    // Sorts what was added; call once before the first visit.
    void finish();

    // Calls visit(entry, start) for every occurrence whose keys meet the query's.
    template<class Visit>
    void visit(const QueryKeys& keys, Visit&& visit) const
    {
        visitKind(m_short[0], m_long[0], keys.absoluteLow, keys.absoluteHigh, visit);
        visitKind(m_short[1], m_long[1], keys.wallLow, keys.wallHigh, visit);
    }

    size_t size() const;

private:
    struct Occurrence {
        qint64 start;
        qint64 end;
        quint32 entry;
    };

    // Occurrences up to this long are found by their start alone.
    static constexpr qint64 shortLength = 2 * 86400;

    template<class Visit>
    static void visitKind(const std::vector<Occurrence>& shortOnes, const std::vector<Occurrence>& longOnes,
                          qint64 low, qint64 high, Visit& visit)
    {
        auto it = std::lower_bound(shortOnes.begin(), shortOnes.end(), low - shortLength,
                                   [](const Occurrence& occurrence, qint64 key) { return occurrence.start < key; });
        for (; it != shortOnes.end() && it->start <= high; ++it) {
            if (it->end >= low)
                visit(it->entry, it->start);
        }
        for (const Occurrence& occurrence : longOnes) {
            if (occurrence.start <= high && occurrence.end >= low)
                visit(occurrence.entry, occurrence.start);
        }
    }

    // [0] absolute seconds, [1] wall-clock seconds.
    std::vector<Occurrence> m_short[2];
    std::vector<Occurrence> m_long[2];
};

} // namespace hourlet::platform::calendar
