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
    // Built outside the co_await expression: GCC 12 destroys temporaries of an awaited
    // expression twice.
    QFuture<CalendarLoad> loading = QtConcurrent::run(
        &m_loader, loadCalendars, CalendarLocations::standard(), m_index->files(),
        std::move(changedPaths), Clock::now().addYears(expansionYears));
    CalendarLoad load = co_await loading;
    if (!self)
        co_return false;
    const bool changed = m_index->replace(std::move(load.files));
    m_watcher->watch(load.watchedFiles, load.watchedFolders);
    if (notify && changed)
        Q_EMIT this->changed();
    co_return load.readable;
}

QCoro::Task<> EventStore::reloadAfterChange(QSet<QString> changedPaths)
{
    QCoro::Task<bool> loading = reload(std::move(changedPaths), true);
    co_await std::move(loading);
}

} // namespace hourlet::platform::calendar
