#pragma once

#include "platform/db/DatabasePool.h"
#include "sources/TaskProvider.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace hourlet::sources {

class Things3Database;
class Things3FileMonitor;

// The task source on the Things 3 database: opens it read-only, reads it once at the start,
// again half a second after each burst of writes to the database file or its write-ahead log
// (also when either is replaced by rename, or their folder goes or comes back) and every 30 seconds. The open and the reads run off
// the main thread; the lists are published on it. A database that cannot be opened at the start
// (busy, unreadable) is tried again by the same watchers and timer, so the lists appear once it
// can be read. Refreshes may overlap and the last one to finish wins, among those that read the
// current database: only the newest start of observation installs its watchers, and its
// database's results.
class Things3Provider : public TaskProvider {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> customDatabasePath READ customDatabasePath WRITE setCustomDatabasePath
                   NOTIFY customDatabasePathChanged)

public:
    explicit Things3Provider(QObject* parent = nullptr);
    ~Things3Provider() override;

    // The database file to open ("…/main.sqlite"), used verbatim; without one the provider
    // looks for the file in the Things 3 group container.
    const std::optional<QString>& customDatabasePath() const { return m_customDatabasePath; }
    void setCustomDatabasePath(const std::optional<QString>& path);

    // When it returns, isLoading is false and error is empty exactly when the database was
    // opened and the first read succeeded.
    QCoro::Task<> startObserving() override;
    // Stops the file monitor and the timer; the database stays open and the lists stay.
    void stopObserving() override;
    QCoro::Task<> refresh() override;

    // The open database, the monitors (of the write-ahead log and of the database file) and the
    // timer of the current observation, if any.
    const std::shared_ptr<Things3Database>& database() const { return m_database; }
    Things3FileMonitor* fileMonitor() const { return m_fileMonitor.get(); }
    Things3FileMonitor* databaseFileMonitor() const { return m_databaseFileMonitor.get(); }
    QTimer* fallbackTimer() const { return m_fallbackTimer; }

    static constexpr int fallbackIntervalMs = 30000;

    // How long an open waits for a database that another program holds locked before it fails
    // as busy (five seconds); tests shorten it. Takes effect at the next start.
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    void setBusyTimeoutMs(int milliseconds) { m_busyTimeoutMs = milliseconds; }

Q_SIGNALS:
    void customDatabasePathChanged();

private:
    // Opens m_databasePath off the main thread; on success it becomes the provider's database.
    // Publishes the failure otherwise. False also when a newer start or a stop came meanwhile.
    QCoro::Task<bool> openDatabase();
    void installWatchers(const QString& path);
    void startFileMonitor(const QString& path);
    // Starts a refresh that nobody awaits, if the provider still exists when it is run.
    static void refreshDetached(QPointer<Things3Provider> provider);
    void endLoading(quint64 observation);
    // Groups the tasks of a first read off the main thread and then offers them as the
    // arriving tasks, unless the read has ended (or another began) meanwhile.
    void offerArrivingTasks(const QList<TaskItem>& arriving, quint64 read);
    void dropArrivingTasks();

    // Counts starts and stops of observation: a start that finds it changed after its first
    // read was superseded and installs nothing.
    quint64 m_observation = 0;
    // Counts starts alone: an open that a newer start overtook installs nothing.
    quint64 m_starts = 0;
    // The start that set isLoading, and so is to clear it.
    quint64 m_loadingObservation = 0;

    // The database file of the current start, open or not.
    QString m_databasePath;
    std::shared_ptr<Things3Database> m_database;
    // An open of m_databasePath is under way.
    bool m_opening = false;
    std::unique_ptr<Things3FileMonitor> m_fileMonitor;
    std::unique_ptr<Things3FileMonitor> m_databaseFileMonitor;
    QPointer<QTimer> m_fallbackTimer;
    std::optional<QString> m_customDatabasePath;
    int m_busyTimeoutMs = platform::db::PoolConfiguration{}.busyTimeoutMs;
    // Counts refreshes; the one whose tasks are arriving, or 0; and the grouping of those tasks,
    // which the grouping of the read's full list waits for, so that the full list's is the last.
    quint64 m_reads = 0;
    quint64 m_arrivingRead = 0;
    QFuture<void> m_arrivingGrouping;
};

} // namespace hourlet::sources
