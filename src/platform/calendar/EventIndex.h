#pragma once

#include "platform/calendar/CalendarFolders.h"
#include "platform/calendar/IndexedFile.h"
#include "platform/calendar/OccurrenceIndex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <atomic>
#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

class FolderWatches;

// The outcome of reading the calendars.
struct CalendarLoad {
    // Empty when nothing changed.
    IndexedFiles files;
    QStringList watchedFolders;
    // False when calendars exist but not one of them could be read.
    bool readable = true;
    // The files differ from the previous ones; only then is there a new index.
    bool changed = false;
    std::shared_ptr<OccurrenceIndex> index;
    // The months around today that the index has still to prepare (with prepareApart), nearest
    // first.
    std::vector<int> laterMonths;
};

// The files a store's last load read; the next load starts from them.
struct LoadedFiles {
    IndexedFiles files;
};

// Looks through the calendar folders and parses the files that are new, whose stamp differs
// from previous or that are named in changedPaths; the others are taken over unparsed. Prepares
// the occurrences of the months around today. With watches, each folder is watched before it is
// listed and its files are looked at, so nothing that changes during or after the load goes
// unreported. Runs off the main thread, one load at a time, and stops early once cancelled is set.
CalendarLoad loadCalendars(const CalendarLocations& locations, const IndexedFiles& previous,
                           const QSet<QString>& changedPaths, const QDateTime& now,
                           const std::atomic<bool>* cancelled = nullptr, FolderWatches* watches = nullptr);

// Everything parsed so far, queried on the main thread.
class EventIndex {
public:
    EventIndex();
    ~EventIndex();

    // Takes over what a load read, when it changed anything; load keeps what was replaced.
    void replace(CalendarLoad& load);

    // The occurrences that overlap interval, ordered by start, then end, then identifier.
    QList<Event> events(const QueryInterval& interval) const;

    // The index queried now, to prepare months for apart; none before the first load.
    std::shared_ptr<const OccurrenceIndex> occurrences() const;
    // Takes over months prepared apart for index, when it is still the one queried.
    void adopt(const OccurrenceIndex* index, OccurrenceIndex::PreparedMonths& prepared);

private:
    std::shared_ptr<OccurrenceIndex> m_index;
};

} // namespace hourlet::platform::calendar
