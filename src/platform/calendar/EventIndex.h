#pragma once

#include "platform/calendar/CalendarFolders.h"
#include "platform/calendar/EventSeries.h"
#include "platform/calendar/FileStamp.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

class OccurrenceIndex;

// One calendar file as last read.
struct IndexedFile {
    FileStamp stamp;
    std::shared_ptr<const Calendar> calendar;
    std::shared_ptr<const std::vector<EventSeries>> series;
};

using IndexedFiles = QHash<QString, IndexedFile>;

// The outcome of reading the calendars.
struct CalendarLoad {
    // Empty when nothing changed.
    IndexedFiles files;
    QStringList watchedFolders;
    // False when calendars exist but not one of them could be read.
    bool readable = true;
    // The files differ from the previous ones; only then is there a new index.
    bool changed = false;
    std::shared_ptr<const OccurrenceIndex> index;
};

// Looks through the calendar folders and parses the files that are new, whose stamp differs
// from previous or that are named in changedPaths; the others are taken over unparsed. Prepares
// the occurrences of the months around today. Runs off the main thread, one load at a time, and
// stops early once cancelled is set.
CalendarLoad loadCalendars(const CalendarLocations& locations, const IndexedFiles& previous,
                           const QSet<QString>& changedPaths, const QDateTime& now,
                           const std::atomic<bool>* cancelled = nullptr);

// Everything parsed so far, queried on the main thread.
class EventIndex {
public:
    EventIndex();
    ~EventIndex();

    // Takes over what a load read, when it changed anything.
    void replace(CalendarLoad& load);

    const IndexedFiles& files() const { return m_files; }

    // The occurrences that overlap interval, ordered by start, then end, then identifier.
    QList<Event> events(const QueryInterval& interval) const;

private:
    IndexedFiles m_files;
    std::shared_ptr<const OccurrenceIndex> m_index;
};

} // namespace hourlet::platform::calendar
