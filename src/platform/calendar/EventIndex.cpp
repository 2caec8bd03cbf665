#include "platform/calendar/EventIndex.h"

#include "platform/calendar/CalendarLog.h"
#include "platform/calendar/ICalendarReader.h"
#include "platform/calendar/OccurrenceIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace hourlet::platform::calendar {

namespace {

// A calendar file larger than this is not read: no calendar of events comes near it, and
// reading it would hold up every other calendar.
constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

// The months around today whose recurring events a load prepares, so that the days a user
// looks at are shown without expanding anything on the main thread.
constexpr int monthsPreparedBefore = 6;
constexpr int monthsPreparedAfter = 18;
// Of those, the months made before a load is handed over (this month and the ones on either side
// of it, where the days a user looks at first are); the others are made right after, off the
// main thread, while the first ones are already shown.
constexpr size_t monthsPreparedFirst = 3;

bool sameCalendar(const std::shared_ptr<const Calendar>& a, const std::shared_ptr<const Calendar>& b)
{
    return a == b || (a && b && *a == *b);
}

bool isCancelled(const std::atomic<bool>* cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// Files are parsed on a few threads at once: with tens of thousands of them, parsing is most
// of a first read. Never destroyed, like the loader thread, so quitting never waits for it.
QThreadPool* parserPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        return created;
    }();
    return pool;
}

// One file the scan found and what came of it.
struct FileRead {
    const CalendarFile* file;
    FileStamp stamp;
    std::shared_ptr<const std::vector<EventSeries>> series; // none when the file was not read
    bool refused = false;
    // Taken over from the previous load, stamp, events and calendar as they were.
    bool unchanged = false;
};

void readFile(FileRead& read)
{
    const CalendarFile& file = *read.file;
    QFile input(file.path);
    if (!input.open(QIODevice::ReadOnly)) {
        // An item of a collection that cannot be read is left out; so is a whole calendar,
        // which is logged.
        if (file.isWholeCalendar) {
            qCWarning(lcCalendar, "Skipped the calendar %s: %s", qUtf8Printable(file.path),
                      qUtf8Printable(input.errorString()));
            read.refused = true;
        }
        return;
    }
    if (input.size() > maximumFileSize) {
        qCWarning(lcCalendar, "Skipped %s: %lld bytes is more than a calendar file may hold",
                  qUtf8Printable(file.path), qint64(input.size()));
        return;
    }
    const ICalendarReader reader(file.calendar->calendarIdentifier, QFileInfo(file.path).completeBaseName());
    read.series = std::make_shared<const std::vector<EventSeries>>(reader.read(input.readAll()));
}

// Takes the file's events over from the previous load when its stamp is the same and nobody
// said it changed; else reads it. The stamp is taken after the file's folder is watched, so a
// change after it is reported and read again.
void readOrTakeOver(FileRead& read, const IndexedFiles& previous, const QSet<QString>& changedPaths,
                    const std::atomic<bool>* cancelled)
{
    if (isCancelled(cancelled))
        return;
    const CalendarFile& file = *read.file;
    read.stamp = FileStamp::of(file.path);
    const auto known = previous.constFind(file.path);
    if (known != previous.cend() && known->stamp == read.stamp && !changedPaths.contains(file.path)) {
        read.series = known->series;
        read.unchanged = sameCalendar(known->calendar, file.calendar);
        return;
    }
    readFile(read);
}

} // namespace

CalendarLoad loadCalendars(const CalendarLocations& locations, const IndexedFiles& previous,
                           const QSet<QString>& changedPaths, const QDateTime& now,
                           const std::atomic<bool>* cancelled, FolderWatches* watches)
{
    const CalendarScan scan = scanCalendars(locations, watches);
    CalendarLoad load;
    load.watchedFolders = scan.watchedFolders;
    bool anyRead = scan.readableCalendars > 0;
    bool anyRefused = scan.unreadableCalendars > 0;
    std::vector<FileRead> reads;
    reads.reserve(size_t(scan.files.size()));
    for (const CalendarFile& file : scan.files)
        reads.push_back({&file, {}, nullptr});
    // Looking at the stamps is much of a re-read, so it is spread over the parser threads too.
    QtConcurrent::blockingMap(parserPool(), reads, [&previous, &changedPaths, cancelled](FileRead& read) {
        readOrTakeOver(read, previous, changedPaths, cancelled);
    });
    if (isCancelled(cancelled))
        return load;
    load.files.reserve(qsizetype(reads.size()));
    bool allUnchanged = true;
    for (FileRead& read : reads) {
        anyRefused = anyRefused || read.refused;
        if (!read.series)
            continue;
        anyRead = true;
        allUnchanged = allUnchanged && read.unchanged;
        load.files.insert(read.file->path, {read.stamp, read.file->calendar, std::move(read.series)});
    }
    load.readable = anyRead || !anyRefused;
    // Every file kept is one of the previous ones, unchanged: the same files only when none went.
    load.changed = !allUnchanged || load.files.size() != previous.size();
    if (!load.changed) {
        // Nothing to take over: freed here rather than on the main thread, where the last
        // share of a load's result may end up.
        load.files = {};
    } else {
        auto index = std::make_shared<OccurrenceIndex>(load.files);
        const int month = now.date().year() * 12 + now.date().month() - 1;
        std::vector<int> months = OccurrenceIndex::monthsAround(month, monthsPreparedBefore, monthsPreparedAfter);
        const size_t first = std::min(months.size(), monthsPreparedFirst);
        index->prepareMonths({months.begin(), months.begin() + std::ptrdiff_t(first)}, cancelled);
        load.laterMonths.assign(months.begin() + std::ptrdiff_t(first), months.end());
        load.index = std::move(index);
    }
    return load;
}

EventIndex::EventIndex() = default;
EventIndex::~EventIndex() = default;

void EventIndex::replace(CalendarLoad& load)
{
    if (!load.changed)
        return;
    std::swap(m_index, load.index);
}

std::shared_ptr<const OccurrenceIndex> EventIndex::occurrences() const
{
    return m_index;
}

void EventIndex::adopt(const OccurrenceIndex* index, OccurrenceIndex::PreparedMonths& prepared)
{
    if (m_index && m_index.get() == index)
        m_index->adopt(prepared);
}

QList<Event> EventIndex::events(const QueryInterval& interval) const
{
    if (!m_index)
        return {};
    return m_index->events(interval);
}

} // namespace hourlet::platform::calendar
