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
      m_cancelled(std::make_shared<std::atomic<bool>>(false)),
      m_loaded(std::make_shared<LoadedFiles>())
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
    // No second look is needed after the load: it watches each folder before listing it, so a
    // change after that is reported and read again.
    // Built outside the co_await expression: GCC 12 destroys temporaries of an awaited
    // expression twice.
    QFuture<CalendarLoad> loading = QtConcurrent::run(
        loaderPool(), [cancelled = m_cancelled, loaded = m_loaded, watches = m_watcher->watches(),
                       paths = std::move(changedPaths), now = Clock::now()] {
            // The previous load is the one before this on the loader thread, whether or not the
            // main thread has taken it over yet.
            CalendarLoad load = loadCalendars(CalendarLocations::standard(), loaded->files, paths, now,
                                              cancelled.get(), watches.get());
            if (load.changed)
                loaded->files = load.files;
            return load;
        });
    CalendarLoad load = co_await loading;
    if (!self)
        co_return false;
    const bool changed = load.changed;
    const bool readable = load.readable;
    std::vector<int> laterMonths = std::move(load.laterMonths);
    m_index->replace(load);
    if (changed && !laterMonths.empty())
        prepareLaterMonths(std::move(laterMonths));
    // What was replaced is freed on the loader thread: tens of thousands of parsed files take a
    // while to free. The future holds a share of the load too, so it goes along.
    QFuture<void> freeing = QtConcurrent::run(
        loaderPool(), [old = std::move(load), done = std::move(loading)] { Q_UNUSED(old); Q_UNUSED(done); });
    Q_UNUSED(freeing);
    if (notify && changed)
        Q_EMIT this->changed();
    co_return readable;
}

QCoro::Task<> EventStore::prepareLaterMonths(std::vector<int> months)
{
    QPointer<EventStore> self(this);
    std::shared_ptr<const OccurrenceIndex> index = m_index->occurrences();
    // The budgets are taken here, on the main thread, which may spend from them meanwhile.
    QFuture<std::shared_ptr<OccurrenceIndex::PreparedMonths>> preparing = QtConcurrent::run(
        loaderPool(), [index, months = std::move(months), budgets = index->budgets(), cancelled = m_cancelled] {
            return std::make_shared<OccurrenceIndex::PreparedMonths>(
                index->prepareApart(months, budgets, cancelled.get()));
        });
    std::shared_ptr<OccurrenceIndex::PreparedMonths> prepared = co_await preparing;
    if (self)
        m_index->adopt(index.get(), *prepared);
    // An index replaced meanwhile, and months not taken over, are freed on the loader thread.
    QFuture<void> freeing = QtConcurrent::run(
        loaderPool(), [old = std::move(index), rest = std::move(prepared), done = std::move(preparing)] {
            Q_UNUSED(old);
            Q_UNUSED(rest);
            Q_UNUSED(done);
        });
    Q_UNUSED(freeing);
}

QCoro::Task<> EventStore::reloadAfterChange(QSet<QString> changedPaths)
{
    QCoro::Task<bool> loading = reload(std::move(changedPaths), true);
    co_await std::move(loading);
}

} // namespace hourlet::platform::calendar
