#pragma once

#include "platform/db/DatabasePool.h"
#include "store/DateFormatter.h"
#include "store/StandaloneBlock.h"
#include "store/SyncChange.h"
#include "store/SyncTombstone.h"
#include "store/TimeBlock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace hourlet::store {

// The one object through which the program reads and changes its schedule. It owns the pool of
// the schedule database and keeps the blocks of the loaded day, sorted by start. Lives on the
// main thread; every operation but loadBlocks is synchronous, and every write is one
// transaction. A failed write changes neither the database nor the lists and sends no notice.
class ScheduleStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<hourlet::store::TimeBlock> timeBlocks READ timeBlocks NOTIFY timeBlocksChanged)
    Q_PROPERTY(QList<hourlet::store::StandaloneBlock> standaloneBlocks READ standaloneBlocks NOTIFY standaloneBlocksChanged)
    Q_PROPERTY(qint64 loadRequestID READ loadRequestID NOTIFY loadRequestIDChanged)
    Q_PROPERTY(QString currentDateString READ currentDateString NOTIFY currentDateStringChanged)

public:
    using SyncChangeCallback = std::function<void(const SyncChange&)>;

    // Opens (creating when missing) the schedule or the demo database and brings its schema up
    // to date. Throws the first error; nothing of a half-built store remains.
    explicit ScheduleStore(bool demo, QObject* parent = nullptr);
    ~ScheduleStore() override;

    // Location of the schedule database ("schedule.sqlite", or "schedule-demo.sqlite" in demo
    // mode) in the program's data folder, which is created. Throws hourlet::FileError.
    static QString databaseURL(bool demo);
    // Removes the demo database with its "-wal" and "-shm" files; never fails.
    static void deleteDemoDatabase();
    // The one day-key formatter of the process.
    static const DateFormatter& dateFormatter();

    platform::db::DatabasePool& dbPool() const { return *m_dbPool; }

    const QList<TimeBlock>& timeBlocks() const { return m_timeBlocks; }
    const QList<StandaloneBlock>& standaloneBlocks() const { return m_standaloneBlocks; }
    const SyncChangeCallback& onSyncChange() const { return m_onSyncChange; }
    void setOnSyncChange(SyncChangeCallback callback);
    qint64 loadRequestID() const { return m_loadRequestID; }
    QString currentDateString() const { return m_currentDateString; }

    // Loads the blocks of the day of the moment. Only the most recently requested load fills
    // the lists; a load overtaken by a later one drops its rows. Throws the read's error.
    QCoro::Task<void> loadBlocks(QDateTime day);

    TimeBlock addTimeBlock(const QString& taskUUID, const QDateTime& date, qint64 startTime, qint64 duration);
    void updateTimeBlock(const TimeBlock& block);
    void deleteTimeBlock(const QString& id);
    StandaloneBlock addStandaloneBlock(const QString& title, const QDateTime& date, qint64 startTime,
                                       qint64 duration, qint64 colorIndex);
    void updateStandaloneBlock(const StandaloneBlock& block);
    void deleteStandaloneBlock(const QString& id);

    // Deletes every block of the day, leaving a tombstone for each.
    void clearDay(const QDateTime& day);
    // Deletes every block of the days before the cutoff's day, leaving a tombstone for each.
    void deleteBlocks(const QDateTime& cutoff);
    // Copies to today the standalone blocks of the latest earlier day that has some and is not
    // before lastCarriedForwardDay, unless today already has standalone blocks.
    void carryForwardStandaloneBlocks(const QDateTime& today, const std::optional<QString>& lastCarriedForwardDay);
    // Tracks time blocks whose task is not among validTaskIDs and returns those missing for
    // at least gracePeriod seconds. Leaves the lists alone and sends no notice.
    QList<TimeBlock> detectOrphanedTimeBlocks(const QSet<QString>& validTaskIDs, double currentTime, double gracePeriod);
    // The same with the valid identifiers as a test, for a caller that holds them in another form.
    QList<TimeBlock> detectOrphanedTimeBlocksAgainst(const std::function<bool(const QString&)>& isValidTaskID,
                                                     double currentTime, double gracePeriod);

    // Changes received from iCloud: written as received, never noticed.
    void applyRemoteTimeBlock(const TimeBlock& block);
    void applyRemoteStandaloneBlock(const StandaloneBlock& block);
    void applyRemoteTimeBlockDeletion(const QString& id);
    void applyRemoteStandaloneBlockDeletion(const QString& id);

    QList<TimeBlock> fetchAllTimeBlocks();
    QList<StandaloneBlock> fetchAllStandaloneBlocks();
    QList<SyncTombstone> fetchAllTombstones();
    std::optional<TimeBlock> fetchTimeBlock(const QString& id);
    std::optional<StandaloneBlock> fetchStandaloneBlock(const QString& id);
    bool hasTombstone(const QString& id);
    // Whether a tombstone was deleted.
    bool deleteTombstone(const QString& id);

    // Each block's row number (SQLite's rowid) by id. A new row takes a number above every one
    // its table ever gave, deleted rows' too, whatever the clock says, so the numbers order the
    // blocks made here.
    struct BlockRows {
        QHash<QString, qint64> timeBlocks;
        QHash<QString, qint64> standaloneBlocks;
    };
    BlockRows blockRowNumbers();
    // The highest row number of each table (0 when it is empty).
    std::pair<qint64, qint64> latestBlockRows();

    // Small facts of the sync by key, kept in the schedule database so that they outlive the
    // sync state files. Never sends a notice.
    std::optional<QString> syncMetadata(const QString& key);
    // Sets every given key in one write.
    void setSyncMetadata(const QHash<QString, QString>& values);
    void clearSyncMetadata();

Q_SIGNALS:
    void timeBlocksChanged();
    void standaloneBlocksChanged();
    void onSyncChangeChanged();
    void loadRequestIDChanged();
    void currentDateStringChanged();

private:
    void setCurrentDateString(const QString& dayKey);
    // Whole-list assignment: notifies only when the new list differs.
    template<class Block>
    void assignList(QList<Block> blocks);
    // In-place change of a list: always notifies.
    template<class Block, class Change>
    void changeList(Change&& change);
    template<class Block>
    QList<Block>& listOf();
    template<class Block>
    void emitListChanged();

    template<class Block>
    void insertBlock(const Block& block);

    template<class Block>
    void updateBlock(const Block& block);
    template<class Block>
    void deleteBlock(const QString& id);
    template<class Block>
    void applyRemoteBlock(const Block& block);
    template<class Block>
    void applyRemoteDeletion(const QString& id);

    // Deletes the blocks whose date matches the condition, with tombstones, and sends notices.
    void deleteDays(const QString& condition, const QString& dayKey, bool emptyLists);

    void notify(const SyncChange& change) const;

    const std::unique_ptr<platform::db::DatabasePool> m_dbPool;
    QList<TimeBlock> m_timeBlocks;
    QList<StandaloneBlock> m_standaloneBlocks;
    SyncChangeCallback m_onSyncChange;
    qint64 m_loadRequestID = 0;
    // Counts the in-place edits of the lists, so a load sees whether one came while it read.
    quint64 m_listEdits = 0;
    QString m_currentDateString;
};

} // namespace hourlet::store
