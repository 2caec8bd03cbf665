/*
 * Maps each calendar file's path to its stamp, calendar and parsed event series as last read;
 * OccurrenceIndex keeps pointers into these shared objects.
 */
#pragma once

#include "platform/calendar/Event.h"
#include "platform/calendar/EventSeries.h"
#include "platform/calendar/FileStamp.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

// One calendar file as last read.
struct IndexedFile {
    FileStamp stamp;
    std::shared_ptr<const Calendar> calendar;
    // Must not be null: OccurrenceIndex dereferences it for every file without a check.
    std::shared_ptr<const std::vector<EventSeries>> series;
};

using IndexedFiles = QHash<QString, IndexedFile>;

} // namespace hourlet::platform::calendar
