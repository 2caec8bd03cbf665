#pragma once

#include "platform/db/DatabasePool.h"
#include "sources/Things3TagRecord.h"
#include "sources/Things3TaskRecord.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace hourlet::sources {

// Reads the Things 3 database without ever writing to it: a read-only pool on its file, four
// fixed queries run off the main thread, and the decoding of Things 3's packed days.
class Things3Database {
public:
    explicit Things3Database(std::shared_ptr<platform::db::DatabasePool> dbPool);

    // A read-only pool on the file, wrapped. Throws the database layer's error when the file
    // cannot be opened as a database.
    // A locked database is waited for busyTimeoutMs before the open fails as busy.
    static std::shared_ptr<Things3Database> open(const QString& path,
                                                 int busyTimeoutMs = platform::db::PoolConfiguration{}.busyTimeoutMs);

    // The database file inside the newest "ThingsData-" folder of the Things 3 group container
    // under the home folder. Throws Things3Error::databaseNotFound, or FileError when the
    // container cannot be listed.
    static QString locateDatabasePath();

    QString path() const;
    const std::shared_ptr<platform::db::DatabasePool>& dbPool() const { return m_dbPool; }

    QCoro::Task<QList<Things3TaskRecord>> fetchTasks() const;
    // The same rows as fetchTasks(), each made into a task without tags: the provider's form,
    // which spares it a list of records that lives only to be turned into tasks. A task also in
    // `previous` (by identifier) shares the texts that did not change with it there.
    QCoro::Task<QList<TaskItem>> fetchTaskItems(QList<TaskItem> previous = {}) const;
    QCoro::Task<QList<Things3TaskRecord>> fetchProjects() const;
    QCoro::Task<QList<Things3TagRecord>> fetchTags() const;
    // Tag titles by task UUID, in the order the rows arrive; no query for an empty list.
    QCoro::Task<QHash<QString, QStringList>> fetchTaskTags(const QStringList& taskUUIDs) const;
    // The same read, with each task's tag titles at the task's place in the list given (an empty
    // list for a task without tags): the provider's form, which spares it a map of tens of
    // thousands of entries made only to be looked up once each.
    QCoro::Task<QList<QStringList>> fetchTagsOfTasks(const QStringList& taskUUIDs) const;
    // The same for the identifiers of these tasks, gathered on the reader's thread: for tens of
    // thousands of tasks, making that list takes long enough to hold up the caller's thread.
    QCoro::Task<QList<QStringList>> fetchTagsOfTaskItems(QList<TaskItem> tasks) const;

    // A packed day (year in bits 16-26, month in 12-15, day in 7-11) as the local midnight of
    // that day; nothing for 0 or a day the calendar does not have.
    static std::optional<QDateTime> decodeThingsDate(qint64 value);

    static const char* const tasksQuery;
    static const char* const projectsQuery;
    static const char* const tagsQuery;
    // The task-tags query for n task UUIDs (n at least 1).
    static QString taskTagsQuery(qsizetype count);

private:
    std::shared_ptr<platform::db::DatabasePool> m_dbPool;
};

} // namespace hourlet::sources
