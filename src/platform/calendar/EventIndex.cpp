#include "platform/calendar/EventIndex.h"

#include "platform/calendar/ICalendarReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace hourlet::platform::calendar {

namespace {

bool sameCalendar(const std::shared_ptr<const Calendar>& a, const std::shared_ptr<const Calendar>& b)
{
    return a == b || (a && b && *a == *b);
}

bool sameFiles(const IndexedFiles& a, const IndexedFiles& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || other->stamp != it->stamp || other->series != it->series
            || !sameCalendar(other->calendar, it->calendar))
            return false;
    }
    return true;
}

} // namespace

CalendarLoad loadCalendars(const CalendarLocations& locations, const IndexedFiles& previous,
                           const QSet<QString>& changedPaths, const QDateTime& horizon)
{
    const CalendarScan scan = scanCalendars(locations);
    CalendarLoad load;
    load.readable = scan.readable;
    load.watchedFolders = scan.watchedFolders;
    load.watchedFiles = scan.watchedFiles;
    for (const CalendarFile& file : scan.files) {
        const FileStamp stamp = FileStamp::of(file.path);
        const auto known = previous.constFind(file.path);
        if (known != previous.cend() && known->stamp == stamp && !changedPaths.contains(file.path)) {
            load.files.insert(file.path, {stamp, file.calendar, known->series});
            load.watchedFiles.append(file.path);
            continue;
        }
        QFile input(file.path);
        if (!input.open(QIODevice::ReadOnly)) {
            // An item of a collection that cannot be read is left out; a whole calendar that
            // cannot be read refuses access.
            if (file.isWholeCalendar)
                load.readable = false;
            continue;
        }
        const ICalendarReader reader(file.calendar->calendarIdentifier,
                                     QFileInfo(file.path).completeBaseName(), horizon);
        auto series = std::make_shared<const std::vector<EventSeries>>(reader.read(input.readAll()));
        load.files.insert(file.path, {stamp, file.calendar, std::move(series)});
        load.watchedFiles.append(file.path);
    }
    return load;
}

bool EventIndex::replace(IndexedFiles files)
{
    const bool changed = !sameFiles(m_files, files);
    m_files = std::move(files);
    return changed;
}

QList<Event> EventIndex::events(const QueryInterval& interval) const
{
    QList<Event> result;
    for (const IndexedFile& file : m_files) {
        for (const EventSeries& series : *file.series)
            series.appendOccurrences(interval, file.calendar, result);
    }
    std::sort(result.begin(), result.end(), [](const Event& a, const Event& b) {
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        if (a.endDate != b.endDate)
            return a.endDate < b.endDate;
        return a.eventIdentifier < b.eventIdentifier;
    });
    return result;
}

} // namespace hourlet::platform::calendar
