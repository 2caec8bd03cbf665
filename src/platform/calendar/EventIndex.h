#pragma once

#include "platform/calendar/CalendarFolders.h"
#include "platform/calendar/EventSeries.h"
#include "platform/calendar/FileStamp.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

// One calendar file as last read.
struct IndexedFile {
    FileStamp stamp;
    std::shared_ptr<const Calendar> calendar;
    std::shared_ptr<const std::vector<EventSeries>> series;
};

using IndexedFiles = QHash<QString, IndexedFile>;

// The outcome of reading the calendars.
struct CalendarLoad {
    IndexedFiles files;
    QStringList watchedFiles;
    QStringList watchedFolders;
    // False when a calendar folder or a whole-calendar file exists but cannot be read.
    bool readable = true;
};

// Looks through the calendar folders and parses the files that are new, whose stamp differs
// from previous or that are named in changedPaths; the others are taken over unparsed.
// Runs off the main thread, one load at a time.
CalendarLoad loadCalendars(const CalendarLocations& locations, const IndexedFiles& previous,
                           const QSet<QString>& changedPaths, const QDateTime& horizon);

// Everything parsed so far, queried on the main thread.
class EventIndex {
public:
    // Takes over files; true when they differ from what was held.
    bool replace(IndexedFiles files);

    const IndexedFiles& files() const { return m_files; }

    // The occurrences that overlap interval, ordered by start, then end, then identifier.
    QList<Event> events(const QueryInterval& interval) const;

private:
    IndexedFiles m_files;
};

} // namespace hourlet::platform::calendar
