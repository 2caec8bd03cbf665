#pragma once

#include "platform/calendar/Event.h"
#include "platform/calendar/EventIndex.h"
#include "platform/calendar/EventSeries.h"
#include "platform/calendar/OccurrenceTable.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

// Every occurrence of the parsed calendars, found by day: the starts events have anyway in one
// table, and the occurrences of recurring events one calendar month at a time, made when a
// month is first asked for (the loader prepares the months around today, so the main thread
// only ever makes one month at a time, for days far away). Built off the main thread, then
// queried on the main thread only.
class OccurrenceIndex {
public:
    // Takes note of every series of files, and keeps them.
    explicit OccurrenceIndex(const IndexedFiles& files);

    // Expands the recurring events for the months from first to last (counted as year * 12 +
    // month - 1); stops early when cancelled is set.
    void prepareMonths(int first, int last, const std::atomic<bool>* cancelled);

    // The occurrences that overlap interval, ordered by start, then end, then identifier.
    QList<Event> events(const QueryInterval& interval) const;

private:
    struct Entry {
        const EventSeries* series;
        std::shared_ptr<const Calendar> calendar;
    };

    const OccurrenceTable& month(int month, const std::atomic<bool>* cancelled) const;

    IndexedFiles m_files;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_recurring;
    OccurrenceTable m_fixed;
    mutable std::map<int, OccurrenceTable> m_months;
};

} // namespace hourlet::platform::calendar
