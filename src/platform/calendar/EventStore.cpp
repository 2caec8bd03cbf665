#include "platform/calendar/EventStore.h"

#include "platform/Clock.h"
#include "platform/calendar/CalendarWatcher.h"
#include "platform/calendar/EventIndex.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace hourlet::platform::calendar {

namespace {

// Reads of the calendars for one reload at most: the first and the checks after watching.
constexpr int maximumPasses = 3;

// The thread that reads calendars, one load at a time in the order they were asked for. It
// belongs to no store and is never destroyed: a store going away, or the program quitting,
// must not wait for a load to finish.
QThreadPool* loaderPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return pool;
}

} // namespace

EventStore::EventStore(QObject* parent)
    : QObject(parent),
      m_index(std::make_unique<EventIndex>()),
      m_watcher(new CalendarWatcher(this)),
      m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
    connect(m_watcher, &CalendarWatcher::burstEnded, this,
            [this](const QSet<QString>& changedFiles) { reloadAfterChange(changedFiles); });
}

EventStore::~EventStore()
{
    m_cancelled->store(true);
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
            loaderPool(),
            [cancelled = m_cancelled, previous = m_index->files(), paths = std::exchange(changedPaths, {}),
             now = Clock::now()] {
                return loadCalendars(CalendarLocations::standard(), previous, paths, now, cancelled.get());
            });
        CalendarLoad load = co_await loading;
        if (!self)
            co_return false;
        const bool passChanged = load.changed;
        m_index->replace(load);
        changed = changed || passChanged;
        readable = load.readable;
        const QStringList folders = load.watchedFolders;
        // What was replaced, and what this pass read but did not need, is freed on the loader
        // thread: tens of thousands of parsed files take a while to free. The future holds a
        // share of it too, so it goes along.
        QFuture<void> freeing = QtConcurrent::run(
            loaderPool(), [old = std::move(load), done = std::move(loading)] { Q_UNUSED(old); Q_UNUSED(done); });
        Q_UNUSED(freeing);
        QFuture<void> watching = m_watcher->watch(folders);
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
