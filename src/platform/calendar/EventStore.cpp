#include "platform/calendar/EventStore.h"

#include "platform/Clock.h"
#include "platform/calendar/CalendarWatcher.h"
#include "platform/calendar/EventIndex.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace hourlet::platform::calendar {

namespace {

// Recurring events are expanded this far beyond the moment the calendars are read.
constexpr int expansionYears = 5;

// Reads of the calendars for one reload at most: the first and the checks after watching.
constexpr int maximumPasses = 3;

} // namespace

EventStore::EventStore(QObject* parent)
    : QObject(parent), m_index(std::make_unique<EventIndex>()), m_watcher(new CalendarWatcher(this))
{
    m_loader.setMaxThreadCount(1);
    connect(m_watcher, &CalendarWatcher::burstEnded, this,
            [this](const QSet<QString>& changedFiles) { reloadAfterChange(changedFiles); });
}

EventStore::~EventStore()
{
    m_loader.waitForDone();
}

QCoro::Task<bool> EventStore::requestFullAccessToEvents()
{
    QCoro::Task<bool> loading = reload({}, false);
    co_return co_await std::move(loading);
}

EventPredicate EventStore::predicateForEvents(const QDateTime& start, const QDateTime& end) const
{
    return {start, end};
}

QList<Event> EventStore::events(const EventPredicate& predicate) const
{
    if (!predicate.start.isValid() || !predicate.end.isValid())
        return {};
    return m_index->events({predicate.start, predicate.end});
}

void EventStore::setChangeDebounceInterval(int milliseconds)
{
    m_watcher->setDebounceInterval(milliseconds);
}

int EventStore::changeDebounceInterval() const
{
    return m_watcher->debounceInterval();
}

QCoro::Task<bool> EventStore::reload(QSet<QString> changedPaths, bool notify)
{
    QPointer<EventStore> self(this);
    bool changed = false;
    bool readable = true;
    // A file that changes between being read and being watched would go unnoticed, so once the
    // watches are in place the files are looked at once more; that look only re-reads what
    // changed meanwhile, and a look that finds nothing new ends the loop.
    for (int pass = 0; pass < maximumPasses; ++pass) {
        // Built outside the co_await expression: GCC 12 destroys temporaries of an awaited
        // expression twice.
        QFuture<CalendarLoad> loading = QtConcurrent::run(
            &m_loader, loadCalendars, CalendarLocations::standard(), m_index->files(),
            std::exchange(changedPaths, {}), Clock::now().addYears(expansionYears));
        CalendarLoad load = co_await loading;
        if (!self)
            co_return false;
        const bool passChanged = m_index->replace(std::move(load.files));
        changed = changed || passChanged;
        readable = load.readable;
        QFuture<void> watching = m_watcher->watch(load.watchedFiles, load.watchedFolders);
        co_await watching;
        if (!self)
            co_return false;
        if (pass > 0 && !passChanged)
            break;
    }
    if (notify && changed)
        Q_EMIT this->changed();
    co_return readable;
}

QCoro::Task<> EventStore::reloadAfterChange(QSet<QString> changedPaths)
{
    QCoro::Task<bool> loading = reload(std::move(changedPaths), true);
    co_await std::move(loading);
}

} // namespace hourlet::platform::calendar
