#pragma once

#include "platform/calendar/Event.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <atomic>
#include <memory>
#include <vector>

namespace hourlet::platform::calendar {

class EventIndex;
class CalendarWatcher;
struct LoadedFiles;

// The interval of an events query, over all calendars.
struct EventPredicate {
    QDateTime start;
    QDateTime end;
};

// The user's calendars, read from iCalendar files: every vdir collection under ~/.calendars/
// (a folder of .ics files, with optional "color" and "displayname" files) and every Evolution
// local calendar $XDG_DATA_HOME/evolution/calendar/*/calendar.ics.
//
// Files are parsed off the main thread when access is requested and again only when one of them
// changes; queries run on the main thread against what has been parsed. Lives on the main thread.
// Destroying the store calls off a load under way instead of waiting for it.
class EventStore : public QObject {
    Q_OBJECT

public:
    explicit EventStore(QObject* parent = nullptr);
    ~EventStore() override;

    // Reads (or re-reads what changed in) the calendars and from then on watches them. There is
    // no permission to ask for on Linux: a calendar that cannot be read is skipped and logged,
    // and the answer is false only when calendars exist and not one of them can be read (true
    // also when there are none). Never throws.
    QCoro::Task<bool> requestFullAccessToEvents();

    EventPredicate predicateForEvents(const QDateTime& start, const QDateTime& end) const;

    // The occurrences that overlap the predicate's interval, ordered by start. Only what has
    // been parsed already is queried; nothing is read from disk here.
    QList<Event> events(const EventPredicate& predicate) const;

    // How long the store waits after the last file change of a burst before it re-reads and
    // sends changed(). Tests shorten it.
    void setChangeDebounceInterval(int milliseconds);

Q_SIGNALS:
    // Something in the watched calendars changed and has been re-read; sent once per burst.
    void changed();

private:
    QCoro::Task<bool> reload(QSet<QString> changedPaths, bool notify);
    QCoro::Task<> reloadAfterChange(QSet<QString> changedPaths);
    // Prepares the months a load left for later, off the main thread, and takes them over.
    QCoro::Task<> prepareLaterMonths(std::vector<int> months);

    std::unique_ptr<EventIndex> m_index;
    CalendarWatcher* m_watcher;
    // Set when the store goes away; the load under way sees it and stops.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    // What the last load read, which the next one starts from; used on the loader thread only.
    std::shared_ptr<LoadedFiles> m_loaded;
};

} // namespace hourlet::platform::calendar
