#include "sources/Things3Provider.h"

#include "platform/Clock.h"
#include "platform/Logging.h"
#include "sources/TaskCategory.h"
#include "sources/Things3Database.h"
#include "sources/Things3Error.h"
#include "sources/Things3FileMonitor.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace hourlet::sources {

namespace {

ProviderError readFailed()
{
    return std::make_shared<const Things3Error>(Things3Error::readFailed());
}

// Each task's tag titles, read apart, move into it; a task whose tags are those of the task at
// its place in the list on show shares that list of them instead.
void attachTags(QList<TaskItem>& tasks, QList<QStringList>& tagsAt, const QList<TaskItem>& shown)
{
    for (qsizetype i = 0; i < tasks.size() && i < tagsAt.size(); ++i) {
        if (i < shown.size() && shown[i].tags == tagsAt[i] && shown[i].id == tasks[i].id)
            tasks[i].tags = shown[i].tags;
        else
            tasks[i].tags = std::move(tagsAt[i]);
    }
}

// Rows without a title are left out.
template<class Row, class Info>
QList<Info> mapTitled(const QList<Row>& rows, std::optional<Info> (Row::*map)() const)
{
    QList<Info> mapped;
    for (const Row& row : rows) {
        if (std::optional<Info> info = (row.*map)())
            mapped.append(std::move(*info));
    }
    return mapped;
}

// The published lists, and whether each equals the one on show before.
struct Lists {
    QList<TaskItem> tasks;
    QList<ProjectInfo> projects;
    QList<TagInfo> tags;
    // The identifiers of the tasks: made here rather than by everyone who asks on the main
    // thread (the sweep for orphaned time blocks, the hour grid) after each change.
    std::shared_ptr<const TaskIndex> taskIndex = {};
    bool sameTasks = false;
    bool sameProjects = false;
    bool sameTags = false;
    // A new task list found equal to the one on show, and the grouping made ahead for the list
    // before, left for the release after publishing: freeing tens of thousands of tasks would
    // hold up the refresh.
    QList<TaskItem> discardedTasks = {};
    std::shared_ptr<const void> replacedGrouping = {};
};

Lists mapAndCompare(QList<TaskItem> tasks, QList<QStringList>& tagsAt, const QList<Things3TaskRecord>& projectRows,
                    const QList<Things3TagRecord>& tagRows, const Lists& current, const QDateTime& now)
{
    attachTags(tasks, tagsAt, current.tasks);
    Lists mapped{std::move(tasks), mapTitled(projectRows, &Things3TaskRecord::toProjectInfo),
                 mapTitled(tagRows, &Things3TagRecord::toTagInfo)};
    // An equal list is handed back as the one on show; the new copy is freed later, elsewhere.
    mapped.sameTasks = mapped.tasks == current.tasks;
    if (mapped.sameTasks) {
        mapped.discardedTasks = std::exchange(mapped.tasks, current.tasks);
        mapped.taskIndex = current.taskIndex;
    } else {
        mapped.replacedGrouping = TaskCategory::prepareGroups(mapped.tasks, now); // the task list groups them next
        mapped.taskIndex = TaskProvider::indexTasks(mapped.tasks);
    }
    mapped.sameProjects = mapped.projects == current.projects;
    if (mapped.sameProjects)
        mapped.projects = current.projects;
    mapped.sameTags = mapped.tags == current.tags;
    if (mapped.sameTags)
        mapped.tags = current.tags;
    return mapped;
}

} // namespace

Things3Provider::Things3Provider(QObject* parent) : TaskProvider(parent) {}

Things3Provider::~Things3Provider() = default;

void Things3Provider::setCustomDatabasePath(const std::optional<QString>& path)
{
    if (m_customDatabasePath == path)
        return;
    m_customDatabasePath = path;
    Q_EMIT customDatabasePathChanged();
}

QCoro::Task<> Things3Provider::startObserving()
{
    stopObserving();
    const quint64 observation = m_observation;
    m_loadingObservation = observation;
    setIsLoading(true);
    QPointer<Things3Provider> self(this);
    QString path;
    try {
        path = m_customDatabasePath ? *m_customDatabasePath : Things3Database::locateDatabasePath();
    } catch (const std::exception& e) {
        // Not finding the database is said as such; any other failure is a failed read.
        const auto* thingsError = dynamic_cast<const Things3Error*>(&e);
        setError(thingsError ? std::make_shared<const Things3Error>(*thingsError) : readFailed());
        qCCritical(lcThings3, "Failed to start observing Things 3: %s", e.what());
        setIsLoading(false);
        co_return;
    }
    ++m_starts;
    m_databasePath = path;
    m_database.reset();
    dropArrivingTasks();

    // Every awaited task is named first: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<bool> opening = openDatabase();
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    if (opened) {
        QCoro::Task<> firstRead = refresh();
        co_await std::move(firstRead);
        if (!self)
            co_return;
    }
    // Another start or a stop came meanwhile: the watchers are theirs to set.
    if (observation != m_observation) {
        endLoading(observation);
        co_return;
    }
    // Also after a failed open: the watchers and the timer try again, so the lists appear once
    // the database can be read.
    installWatchers(path);
    setIsLoading(false);
}

QCoro::Task<bool> Things3Provider::openDatabase()
{
    const quint64 start = m_starts;
    const QString path = m_databasePath;
    QPointer<Things3Provider> self(this);
    struct Opened {
        std::shared_ptr<Things3Database> database;
        ProviderError error;
        QByteArray message;
    };
    // A database that another program holds locked keeps the open waiting for the busy timeout;
    // that wait must not hold up the window.
    m_opening = true;
    QFuture<Opened> opening = QtConcurrent::run([path, busyTimeoutMs = m_busyTimeoutMs] {
        Opened opened;
        try {
            opened.database = Things3Database::open(path, busyTimeoutMs);
        } catch (const std::exception& e) {
            opened.error = Things3Error::describe(e, path);
            opened.message = e.what();
        }
        return opened;
    });
    Opened opened = co_await opening;
    if (!self)
        co_return false;
    m_opening = false;
    // A newer start opens its own database. A stop alone keeps what this open brings, as it
    // keeps an open database.
    if (start != m_starts)
        co_return false;
    if (!opened.database) {
        setError(opened.error);
        qCCritical(lcThings3, "Failed to start observing Things 3: %s", opened.message.constData());
        co_return false;
    }
    m_database = std::move(opened.database);
    co_return true;
}

void Things3Provider::endLoading(quint64 observation)
{
    // A newer start that is still loading keeps the flag.
    if (m_loadingObservation == observation)
        setIsLoading(false);
}

void Things3Provider::stopObserving()
{
    ++m_observation;
    for (std::unique_ptr<Things3FileMonitor>* monitor : {&m_fileMonitor, &m_databaseFileMonitor}) {
        if (*monitor) {
            (*monitor)->stop();
            monitor->reset();
        }
    }
    if (m_fallbackTimer) {
        m_fallbackTimer->stop();
        m_fallbackTimer->deleteLater();
        m_fallbackTimer = nullptr;
    }
}

QCoro::Task<> Things3Provider::refresh()
{
    QPointer<Things3Provider> self(this);
    if (!m_database) {
        // The open failed before: tried again, once at a time.
        if (m_databasePath.isEmpty() || m_opening)
            co_return;
        QCoro::Task<bool> opening = openDatabase();
        const bool opened = co_await std::move(opening);
        if (!self || !opened)
            co_return;
    }
    // Kept for the whole refresh: a new start may replace the provider's database meanwhile.
    const std::shared_ptr<Things3Database> database = m_database;
    const quint64 read = ++m_reads;

    QList<TaskItem> newTasks; // without their tags yet
    QList<Things3TaskRecord> projectRows;
    QList<Things3TagRecord> tagRows;
    QList<QStringList> tagsAt; // each task's tag titles, at its place
    try {
        // Texts that did not change are taken from the tasks on show rather than made again.
        QCoro::Task<QList<TaskItem>> readingTasks = database->fetchTaskItems(tasks());
        newTasks = co_await std::move(readingTasks);
        if (self && database == self->m_database)
            self->offerArrivingTasks(newTasks, read);
        QCoro::Task<QList<Things3TaskRecord>> readingProjects = database->fetchProjects();
        projectRows = co_await std::move(readingProjects);
        QCoro::Task<QList<Things3TagRecord>> readingTags = database->fetchTags();
        tagRows = co_await std::move(readingTags);
        QCoro::Task<QList<QStringList>> readingTaskTags = database->fetchTagsOfTaskItems(newTasks);
        tagsAt = co_await std::move(readingTaskTags);
    } catch (const std::exception& e) {
        // The tasks read before the failure are many; they are let go of on a worker.
        QThreadPool::globalInstance()->start([newTasks = std::move(newTasks)] {});
        // A database that a newer start has replaced has nothing more to say.
        if (!self || database != self->m_database)
            co_return;
        dropArrivingTasks();
        setError(Things3Error::describe(e, database->path()));
        qCCritical(lcThings3, "Failed to refresh Things 3 data: %s", e.what());
        co_return;
    }
    if (!self)
        co_return;

    // Attaching the tags to tens of thousands of tasks and comparing them with the lists on show
    // takes a while, so it runs on a worker; the main thread only stores what changed.
    // The lists move to the worker, so they are freed there as well.
    Lists current{tasks(), projects(), tags(), taskIndex()};
    QFuture<Lists> mapping = QtConcurrent::run(
        [newTasks = std::move(newTasks), tagsAt = std::move(tagsAt), projectRows = std::move(projectRows),
         tagRows = std::move(tagRows), current, now = platform::Clock::now(),
         arrivingGrouping = std::exchange(m_arrivingGrouping, {})]() mutable {
            arrivingGrouping.waitForFinished();
            return mapAndCompare(std::move(newTasks), tagsAt, projectRows, tagRows, current, now);
        });
    Lists mapped = co_await mapping;
    if (!self)
        co_return;
    // Whatever the main thread lets go of here may be the last hold on a list of tens of
    // thousands of tasks; freeing that takes long enough to stall the window, so it is freed on
    // a worker.
    Lists released;
    auto releaseElsewhere = qScopeGuard([&] {
        QThreadPool::globalInstance()->start(
            [current = std::move(current), mapped = std::move(mapped), released = std::move(released),
             mapping = std::move(mapping)] {});
    });
    // Read from a database that a newer start has replaced: not shown.
    if (database != m_database)
        co_return;

    // Tasks that arrived from another read are not the ones published now: they go before.
    if (m_arrivingRead != read)
        released.discardedTasks = setArrivingTasks({});
    // A list equal to the one on show when the mapping began is skipped, as long as that one is
    // still on show (no other refresh has finished meanwhile); a list the worker found changed
    // is stored without comparing it again.
    if (current.tasks.isSharedWith(tasks())) {
        if (!mapped.sameTasks)
            released.tasks = replaceTasks(mapped.tasks, mapped.taskIndex);
    } else {
        released.tasks = tasks();
        setTasks(mapped.tasks, mapped.taskIndex);
    }
    if (!mapped.sameProjects || !current.projects.isSharedWith(projects()))
        setProjects(mapped.projects);
    if (!mapped.sameTags || !current.tags.isSharedWith(tags()))
        setTags(mapped.tags);
    // After the tasks, so that the list goes from the arriving tasks to these without a gap.
    m_arrivingRead = 0;
    if (released.discardedTasks.isEmpty())
        released.discardedTasks = setArrivingTasks({});
    setError(nullptr);
}

void Things3Provider::offerArrivingTasks(const QList<TaskItem>& arriving, quint64 read)
{
    // Only a list that is not on show yet is offered early; a later read changes the list on
    // show when it ends.
    if (!tasks().isEmpty() || arriving.isEmpty())
        return;
    m_arrivingRead = read;
    // Grouped ahead, as the full list is, so that the task list finds the grouping made.
    QFuture<std::shared_ptr<const void>> grouping = QtConcurrent::run(
        [arriving, now = platform::Clock::now()] { return TaskCategory::prepareGroups(arriving, now); });
    m_arrivingGrouping = QFuture<void>(grouping);
    grouping.then(this, [this, arriving, read](std::shared_ptr<const void> replaced) mutable {
        QList<TaskItem> unused;
        if (m_arrivingRead == read && tasks().isEmpty())
            unused = setArrivingTasks(arriving);
        // Whatever is let go of here may hold tens of thousands of tasks: freed on a worker.
        QThreadPool::globalInstance()->start(
            [replaced = std::move(replaced), unused = std::move(unused), arriving = std::move(arriving)] {});
    });
}

void Things3Provider::dropArrivingTasks()
{
    m_arrivingRead = 0;
    // Tens of thousands of tasks are let go of on a worker.
    QThreadPool::globalInstance()->start([replaced = setArrivingTasks({})] {});
}

void Things3Provider::installWatchers(const QString& path)
{
    startFileMonitor(path);
    QPointer<Things3Provider> self(this);
    // The database file itself: a sync tool puts a new copy in place by rename, often with no
    // write-ahead log beside it.
    m_databaseFileMonitor = std::make_unique<Things3FileMonitor>(path, [self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { refreshDetached(self); }, Qt::QueuedConnection);
    });
    m_databaseFileMonitor->start();
    auto* timer = new QTimer(this);
    timer->setInterval(fallbackIntervalMs);
    connect(timer, &QTimer::timeout, this, [self] { refreshDetached(self); });
    timer->start();
    m_fallbackTimer = timer;
}

void Things3Provider::startFileMonitor(const QString& path)
{
    const QString walPath = path + QStringLiteral("-wal");
    QPointer<Things3Provider> self(this);
    // Called on the monitor's queue: it only posts work to the main thread and returns.
    auto onChange = [self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { refreshDetached(self); }, Qt::QueuedConnection);
    };
    auto monitor = std::make_unique<Things3FileMonitor>(walPath, onChange);
    monitor->start();
    m_fileMonitor = std::move(monitor);
    if (!m_fileMonitor->isRunning())
        qCCritical(lcThings3, "WAL file monitor failed to start for %s", qUtf8Printable(walPath));
}

void Things3Provider::refreshDetached(QPointer<Things3Provider> provider)
{
    if (!provider)
        return;
    [](QPointer<Things3Provider> provider) -> QCoro::Task<> {
        // refresh() catches every read failure itself; anything else must not escape here.
        try {
            if (provider) {
                QCoro::Task<> refreshing = provider->refresh();
                co_await std::move(refreshing);
            }
        } catch (...) {
        }
    }(provider);
}

} // namespace hourlet::sources
