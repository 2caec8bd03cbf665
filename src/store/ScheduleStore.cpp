/*
 * Implements the store's operations over the schedule database's pool. Opening refuses a file that
 * lists migrations this build lacks, then migrates it. Each local edit does one pool write, then
 * changes the in-memory list of its block kind and reports a SyncChange through the callback; if
 * the write throws, the last two steps are skipped. Templates over the block type share one path
 * for time and standalone blocks, with listOf, emitListChanged and recordTypeOf picking each
 * type's list, signal and record type. loadBlocks reads asynchronously and reads again while
 * m_listEdits shows an in-place edit came in meanwhile; remote changes touch the database and the
 * lists but send no notice.
 */
#include "store/ScheduleStore.h"

#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/db/Record.h"
#include "platform/db/DatabaseMigrator.h"
#include "store/RecordReads.h"
#include "store/ScheduleMigrations.h"
#include "store/TimeBlockOrphanCandidate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace hourlet::store {

using platform::Clock;
using platform::db::Connection;
using platform::db::DatabaseError;
using platform::db::DatabasePool;
namespace db = platform::db;

namespace {

// Maps a block type to the record type named in tombstones and sync notices; only the two
// specializations below are defined, so using any other type fails to link.
template<class Block>
const QString& recordTypeOf();
template<>
const QString& recordTypeOf<TimeBlock>() { return timeBlockRecordType; }
template<>
const QString& recordTypeOf<StandaloneBlock>() { return standaloneBlockRecordType; }

// Uppercase UUID text without braces; every new block and every carried-forward copy gets one.
QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

template<class Block>
void sortByStart(QList<Block>& blocks)
{
    // A stable sort keeps blocks with equal start times in their current order, so a block just
    // appended lands after earlier blocks that share its start.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.startTime < b.startTime; });
}

template<class Block>
qsizetype indexOfID(const QList<Block>& blocks, const QString& id)
{
    const auto found = std::find_if(blocks.cbegin(), blocks.cend(), [&](const Block& b) { return b.id == id; });
    // Linear scan giving the position of the first block with the id, or -1 when none has it.
    return found == blocks.cend() ? -1 : found - blocks.cbegin();
}

// Only time blocks have orphan candidates.
template<class Block>
void deleteOrphanCandidate(Connection& connection, const QString& id)
{
    // if constexpr drops the call entirely for StandaloneBlock, so the orphan-candidate table is
    // touched only for time blocks.
    if constexpr (std::is_same_v<Block, TimeBlock>)
        db::deleteOne<TimeBlockOrphanCandidate>(connection, id);
}

void saveTombstone(Connection& connection, const QString& id, const QString& recordType)
{
    // The tombstone holds the id, its record type and the deletion time in seconds since 1970.
    db::save(connection, SyncTombstone{id, recordType, Clock::secondsSince1970()});
}

QStringList identifiers(Connection& connection, const char* table, const QString& condition, const QString& dayKey)
{
    // table and condition are spliced into the SQL text and only dayKey is bound, so condition
    // must hold exactly one placeholder.
    return readTexts(connection, QStringLiteral("SELECT id FROM %1 WHERE %2").arg(QLatin1String(table), condition),
                     {dayKey});
}

// A file that a newer Hourlet has migrated further would be read with a schema this build does
// not know and fail row by row; it is refused before anything is written to it.
void refuseNewerSchema(const QString& path)
{
    // A missing file has no migrations yet; the writable pool and the migrator create and migrate
    // it afterwards.
    if (!QFileInfo::exists(path))
        return;
    // Read-only, so the check never creates or changes the file; this pool is destroyed when the
    // function returns, before the writable pool opens.
    DatabasePool::Configuration readOnly;
    readOnly.readOnly = true;
    DatabasePool pool(path, readOnly);
    const QStringList known = scheduleMigrationIdentifiers();
    // Any applied identifier absent from this build's list is refused, and the first such
    // identifier is named in the error.
    for (const QString& applied : platform::db::DatabaseMigrator::appliedIdentifiers(pool)) {
        if (!known.contains(applied)) {
            throw DatabaseError(QStringLiteral("it was written by a newer version of Hourlet (schema change “%1”). "
                                               "Update Hourlet to open it.")
                                    .arg(applied));
        }
    }
}

std::unique_ptr<DatabasePool> openSchedule(bool demo)
{
    const QString path = ScheduleStore::databaseURL(demo);
    // Errors from the check, the open and the migration are all rethrown here with the path added.
    try {
        refuseNewerSchema(path);
        auto pool = std::make_unique<DatabasePool>(path);
        scheduleMigrator().migrate(*pool);
        return pool;
    } catch (const db::StorageError& e) {
        // Said as it is: the place and what is wrong with it, rather than SQLite's words.
        const QString description = e.cause() == db::StorageError::Cause::noSpace
            ? QStringLiteral("The schedule “%1” could not be opened: there is no space left on the disk that holds the "
                             "folder “%2”. Free some space there, then start Hourlet again.")
                  .arg(path, e.place())
            : QStringLiteral("The schedule “%1” could not be opened: the %2 “%3” cannot be written. Make it "
                             "writable for your user, then start Hourlet again.")
                  .arg(path, QFileInfo(e.place()).isDir() ? QStringLiteral("folder") : QStringLiteral("file"),
                       e.place());
        // Cause, place and result code are kept, so callers can still tell a full disk from an
        // unwritable place; only the description is replaced.
        throw db::StorageError(e.cause(), e.place(), e.resultCode(), description);
    } catch (const DatabaseError& e) {
        // Other database errors keep their result code and get the path put in front of their
        // description.
        throw DatabaseError(QStringLiteral("The schedule database “%1” could not be opened: %2").arg(path, e.description()),
                            e.resultCode());
    }
}

// Both lists of one day, returned by a single asyncRead call.
struct DayRows {
    QList<TimeBlock> timeBlocks;
    QList<StandaloneBlock> standaloneBlocks;
};

} // namespace

// m_dbPool is const and never null after construction: openSchedule either returns a migrated pool
// or throws.
ScheduleStore::ScheduleStore(bool demo, QObject* parent)
    : QObject(parent), m_dbPool(openSchedule(demo))
{
}

ScheduleStore::~ScheduleStore() = default;

QString ScheduleStore::databaseURL(bool demo)
{
    return QDir(platform::applicationSupportDirectory())
        .filePath(demo ? QStringLiteral("schedule-demo.sqlite") : QStringLiteral("schedule.sqlite"));
}

void ScheduleStore::deleteDemoDatabase()
{
    QString path;
    try {
        // databaseURL can throw while it creates the data folder; then nothing is removed and the
        // function returns quietly.
        path = databaseURL(true);
    } catch (const Error&) {
        return;
    }
    // The database, then SQLite's write-ahead log and shared-memory files beside it; a failed
    // removal, such as of a file that is absent, is ignored.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

const DateFormatter& ScheduleStore::dateFormatter()
{
    // A function-local static, built on first use; C++ makes that initialization thread-safe.
    static const DateFormatter formatter;
    return formatter;
}

void ScheduleStore::setOnSyncChange(SyncChangeCallback callback)
{
    m_onSyncChange = std::move(callback);
    // Emits on every call, even when the same callback is set again.
    Q_EMIT onSyncChangeChanged();
}

void ScheduleStore::setCurrentDateString(const QString& dayKey)
{
    // Emits only when the key actually changes.
    if (m_currentDateString == dayKey)
        return;
    m_currentDateString = dayKey;
    Q_EMIT currentDateStringChanged();
}

template<>
QList<TimeBlock>& ScheduleStore::listOf<TimeBlock>() { return m_timeBlocks; }
template<>
QList<StandaloneBlock>& ScheduleStore::listOf<StandaloneBlock>() { return m_standaloneBlocks; }
template<>
void ScheduleStore::emitListChanged<TimeBlock>() { Q_EMIT timeBlocksChanged(); }
template<>
void ScheduleStore::emitListChanged<StandaloneBlock>() { Q_EMIT standaloneBlocksChanged(); }

template<class Block>
void ScheduleStore::assignList(QList<Block> blocks)
{
    QList<Block>& list = listOf<Block>();
    // Needs Block's operator==; reading the same rows again, e.g. reloading an unchanged day,
    // emits nothing.
    if (list == blocks)
        return;
    list = std::move(blocks);
    emitListChanged<Block>();
}

template<class Block, class Change>
void ScheduleStore::changeList(Change&& change)
{
    // Counted before the change, so a loadBlocks awaiting its read sees the edit and reads again.
    ++m_listEdits;
    change(listOf<Block>());
    emitListChanged<Block>();
}

void ScheduleStore::notify(const SyncChange& change) const
{
    // With no callback set, changes are simply not reported.
    if (m_onSyncChange)
        m_onSyncChange(change);
}

// ---- Loading a day ---------------------------------------------------------------------------

QCoro::Task<void> ScheduleStore::loadBlocks(QDateTime day)
{
    const QString dayKey = dateFormatter().string(day);
    // A later call increments m_loadRequestID, which marks this load's rows as stale.
    const qint64 requestID = ++m_loadRequestID;
    Q_EMIT loadRequestIDChanged();
    // Set before the read, so edits and remote changes made during the read already compare
    // against the new day.
    setCurrentDateString(dayKey);

    // The application state may drop the store while the read runs.
    const QPointer<ScheduleStore> self(this);
    // Named, not temporaries inside the co_await: GCC 12 destroys such temporaries twice.
    auto readDay = [dayKey](Connection& connection) {
        const QString clause = QStringLiteral("WHERE date = ? ORDER BY startTime");
        return DayRows{readRecords<TimeBlock>(connection, clause, {dayKey}),
                       readRecords<StandaloneBlock>(connection, clause, {dayKey})};
    };
    // An edit of the lists while the rows are read (a block made in the program's first moments)
    // may be missing from them: the day is read again until no edit came in between.
    while (true) {
        // E.g. editsBefore is 5 and an addTimeBlock during the read makes m_listEdits 6, so the
        // day is read again.
        const quint64 editsBefore = m_listEdits;
        QCoro::Task<DayRows> read = m_dbPool->asyncRead(readDay);
        DayRows rows = co_await std::move(read);
        // self becomes null if the store is destroyed during the await; it is checked before any
        // member is touched.
        if (!self || m_loadRequestID != requestID)
            co_return;
        if (m_listEdits != editsBefore)
            continue;
        // assignList does not count as an edit, so one load never forces itself or another to read
        // again.
        assignList(std::move(rows.timeBlocks));
        assignList(std::move(rows.standaloneBlocks));
        co_return;
    }
}

// ---- Single-block edits ----------------------------------------------------------------------

template<class Block>
void ScheduleStore::insertBlock(const Block& block)
{
    // Database first: if the write throws, the list change and the notice never happen.
    m_dbPool->write([&](Connection& connection) { db::insert(connection, block); });
    changeList<Block>([&](QList<Block>& list) {
        list.append(block);
        sortByStart(list);
    });
    notify(SyncChange::saved(block.id, recordTypeOf<Block>()));
}

TimeBlock ScheduleStore::addTimeBlock(const QString& taskUUID, const QDateTime& date, qint64 startTime, qint64 duration)
{
    // The creation and update times share one timestamp.
    const double now = Clock::secondsSince1970();
    const TimeBlock block{newIdentifier(), taskUUID, dateFormatter().string(date), startTime, duration,
                          std::nullopt, now, now};
    insertBlock(block);
    return block;
}

StandaloneBlock ScheduleStore::addStandaloneBlock(const QString& title, const QDateTime& date, qint64 startTime,
                                                  qint64 duration, qint64 colorIndex)
{
    const double now = Clock::secondsSince1970();
    const StandaloneBlock block{newIdentifier(), title, dateFormatter().string(date), startTime, duration,
                                colorIndex, now, now};
    insertBlock(block);
    return block;
}

template<class Block>
void ScheduleStore::updateBlock(const Block& block)
{
    Block stored = block;
    // The caller's updatedAt is replaced by the current time.
    stored.updatedAt = Clock::secondsSince1970();
    m_dbPool->write([&](Connection& connection) { db::update(connection, stored); });
    // A block absent from the loaded lists, e.g. one on another day, is still written and
    // reported, with no signal.
    if (const qsizetype index = indexOfID(listOf<Block>(), stored.id); index >= 0) {
        changeList<Block>([&](QList<Block>& list) {
            list[index] = stored;
            sortByStart(list);
        });
    }
    notify(SyncChange::saved(stored.id, recordTypeOf<Block>()));
}

void ScheduleStore::updateTimeBlock(const TimeBlock& block)
{
    updateBlock(block);
}

void ScheduleStore::updateStandaloneBlock(const StandaloneBlock& block)
{
    updateBlock(block);
}

template<class Block>
void ScheduleStore::deleteBlock(const QString& id)
{
    // The row, any orphan candidate and the new tombstone are handled in one write call.
    m_dbPool->write([&](Connection& connection) {
        db::deleteOne<Block>(connection, id);
        deleteOrphanCandidate<Block>(connection, id);
        saveTombstone(connection, id, recordTypeOf<Block>());
    });
    // removeIf leaves the list as it is when the id is not loaded, but changeList still emits.
    changeList<Block>([&](QList<Block>& list) { list.removeIf([&](const Block& b) { return b.id == id; }); });
    notify(SyncChange::deleted(id, recordTypeOf<Block>()));
}

void ScheduleStore::deleteTimeBlock(const QString& id)
{
    deleteBlock<TimeBlock>(id);
}

void ScheduleStore::deleteStandaloneBlock(const QString& id)
{
    deleteBlock<StandaloneBlock>(id);
}

// ---- Whole days ------------------------------------------------------------------------------

void ScheduleStore::deleteDays(const QString& condition, const QString& dayKey, bool emptyLists)
{
    QStringList timeBlockIDs, standaloneBlockIDs;
    m_dbPool->write([&](Connection& connection) {
        // The ids are read in the same write as the deletes, so the tombstones and notices name
        // exactly the rows removed.
        timeBlockIDs = identifiers(connection, "timeBlock", condition, dayKey);
        standaloneBlockIDs = identifiers(connection, "standaloneBlock", condition, dayKey);
        // One placeholder serves both the id queries and the deletes, filled by dayKey each time.
        const QString clause = QStringLiteral("WHERE ") + condition;
        db::deleteAll<TimeBlock>(connection, clause, {dayKey});
        db::deleteAll<StandaloneBlock>(connection, clause, {dayKey});
        for (const QString& id : std::as_const(timeBlockIDs)) {
            deleteOrphanCandidate<TimeBlock>(connection, id);
            saveTombstone(connection, id, timeBlockRecordType);
        }
        for (const QString& id : std::as_const(standaloneBlockIDs))
            saveTombstone(connection, id, standaloneBlockRecordType);
    });
    // Without emptyLists the loaded day is not among those deleted, and the lists are left alone.
    if (emptyLists) {
        changeList<TimeBlock>([](QList<TimeBlock>& list) { list.clear(); });
        changeList<StandaloneBlock>([](QList<StandaloneBlock>& list) { list.clear(); });
    }
    // Notices go out only after the write succeeded, one per deleted block.
    for (const QString& id : std::as_const(timeBlockIDs))
        notify(SyncChange::deleted(id, timeBlockRecordType));
    for (const QString& id : std::as_const(standaloneBlockIDs))
        notify(SyncChange::deleted(id, standaloneBlockRecordType));
}

void ScheduleStore::clearDay(const QDateTime& day)
{
    const QString dayKey = dateFormatter().string(day);
    // The lists are emptied only when the cleared day is the loaded one.
    deleteDays(QStringLiteral("date = ?"), dayKey, m_currentDateString == dayKey);
}

void ScheduleStore::deleteBlocks(const QDateTime& cutoff)
{
    const QString cutoffKey = dateFormatter().string(cutoff);
    // Keys are compared as text, as in the SQL condition; an empty key means no day is loaded yet,
    // so nothing is cleared.
    deleteDays(QStringLiteral("date < ?"), cutoffKey,
               !m_currentDateString.isEmpty() && m_currentDateString < cutoffKey);
}

void ScheduleStore::carryForwardStandaloneBlocks(const QDateTime& today, const std::optional<QString>& lastCarriedForwardDay)
{
    const QString todayKey = dateFormatter().string(today);
    struct Source {
        qint64 blocksToday = 0;
        std::optional<QString> day;
    };
    // The first read finds today's standalone count and the latest earlier day that has standalone
    // blocks, not before lastCarriedForwardDay.
    const Source source = m_dbPool->read([&](Connection& connection) {
        Source found;
        found.blocksToday = db::fetchCount<StandaloneBlock>(connection, QStringLiteral("WHERE date = ?"), {todayKey});
        const QStringList days = readTexts(
            connection, QStringLiteral("SELECT date FROM standaloneBlock WHERE date < ? AND date >= ? ORDER BY date DESC LIMIT 1"),
            {todayKey, lastCarriedForwardDay.value_or(QString())});
        if (!days.isEmpty())
            found.day = days.first();
        return found;
    });
    // E.g. standalone blocks on days 3 and 5 with today 7 copy day 5's blocks; with
    // lastCarriedForwardDay 6 nothing is copied.
    if (source.blocksToday > 0 || !source.day)
        return;

    // The source rows are read in a pool call of their own, separate from the first read and from
    // the write.
    const QList<StandaloneBlock> originals = m_dbPool->read([&](Connection& connection) {
        return readRecords<StandaloneBlock>(connection, QStringLiteral("WHERE date = ? ORDER BY startTime"), {*source.day});
    });
    const double now = Clock::secondsSince1970();
    QList<StandaloneBlock> copies;
    copies.reserve(originals.size());
    // Each copy gets a fresh id, today's key and the current time; title, start, duration and
    // color come from the original.
    for (const StandaloneBlock& original : originals)
        copies.append({newIdentifier(), original.title, todayKey, original.startTime, original.duration,
                       original.colorIndex, now, now});
    m_dbPool->write([&](Connection& connection) {
        // One Inserter writes the whole batch within a single write.
        db::Inserter<StandaloneBlock> insertBlock(connection);
        for (const StandaloneBlock& copy : std::as_const(copies))
            insertBlock(copy);
    });
    // Copies join the list only when today is the loaded day.
    if (m_currentDateString == todayKey) {
        changeList<StandaloneBlock>([&](QList<StandaloneBlock>& list) {
            list.append(copies);
            sortByStart(list);
        });
    }
    for (const StandaloneBlock& copy : std::as_const(copies))
        notify(SyncChange::saved(copy.id, standaloneBlockRecordType));
}

QList<TimeBlock> ScheduleStore::detectOrphanedTimeBlocks(const QSet<QString>& validTaskIDs, double currentTime,
                                                         double gracePeriod)
{
    // The set is wrapped as a test so both entry points share one implementation.
    return detectOrphanedTimeBlocksAgainst([&validTaskIDs](const QString& id) { return validTaskIDs.contains(id); },
                                           currentTime, gracePeriod);
}

QList<TimeBlock> ScheduleStore::detectOrphanedTimeBlocksAgainst(const std::function<bool(const QString&)>& isValidTaskID,
                                                                double currentTime, double gracePeriod)
{
    // A write rather than a read, since the candidate table is updated while the orphans are
    // found.
    return m_dbPool->write([&](Connection& connection) {
        QList<TimeBlock> missing;
        QSet<QString> missingIDs;
        // Every time block of every day is scanned; one whose task fails the test counts as
        // missing.
        for (TimeBlock& block : readRecords<TimeBlock>(connection)) {
            if (isValidTaskID(block.taskUUID))
                continue;
            missingIDs.insert(block.id);
            missing.append(std::move(block));
        }

        const QList<TimeBlockOrphanCandidate> candidates = readRecords<TimeBlockOrphanCandidate>(connection);
        QHash<QString, double> firstMissingAt;
        firstMissingAt.reserve(candidates.size() + missing.size());
        for (const TimeBlockOrphanCandidate& candidate : candidates)
            firstMissingAt.insert(candidate.blockID, candidate.firstMissingAt);
        // A candidate whose task is back, or whose block is gone, is forgotten.
        db::Deleter<TimeBlockOrphanCandidate> deleteCandidate(connection);
        // A candidate whose block is no longer missing is deleted from the table and from the map.
        for (const TimeBlockOrphanCandidate& candidate : candidates) {
            if (missingIDs.contains(candidate.blockID))
                continue;
            deleteCandidate(candidate.blockID);
            firstMissingAt.remove(candidate.blockID);
        }
        db::Inserter<TimeBlockOrphanCandidate> insertCandidate(connection);
        // A newly missing block starts its grace period at currentTime.
        for (const TimeBlock& block : std::as_const(missing)) {
            if (firstMissingAt.contains(block.id))
                continue;
            insertCandidate({block.id, currentTime});
            firstMissingAt.insert(block.id, currentTime);
        }

        QList<TimeBlock> orphaned;
        for (const TimeBlock& block : std::as_const(missing)) {
            // E.g. first missing at 1000 with a grace of 300: at 1300, 1000 <= 1000 returns it, at
            // 1299 it is not returned. A grace of 0 returns newly missing blocks at once.
            if (firstMissingAt.value(block.id) <= currentTime - gracePeriod)
                orphaned.append(block);
        }
        return orphaned;
    });
}

// ---- Changes from iCloud ---------------------------------------------------------------------

template<class Block>
void ScheduleStore::applyRemoteBlock(const Block& block)
{
    // The id loses any tombstone, and any orphan candidate is dropped, so its grace period starts
    // again if its task is still absent.
    m_dbPool->write([&](Connection& connection) {
        db::save(connection, block);
        db::deleteOne<SyncTombstone>(connection, block.id);
        deleteOrphanCandidate<Block>(connection, block.id);
    });
    // Loaded and on the loaded day: replaced and resorted; loaded but dated elsewhere: removed;
    // unloaded but on the loaded day: appended; otherwise no list changes and no signal.
    const bool onLoadedDay = block.date == m_currentDateString;
    const qsizetype index = indexOfID(listOf<Block>(), block.id);
    if (index >= 0 && onLoadedDay) {
        changeList<Block>([&](QList<Block>& list) {
            list[index] = block;
            sortByStart(list);
        });
    } else if (index >= 0) {
        changeList<Block>([&](QList<Block>& list) { list.removeAt(index); });
    } else if (onLoadedDay) {
        changeList<Block>([&](QList<Block>& list) {
            list.append(block);
            sortByStart(list);
        });
    }
}

void ScheduleStore::applyRemoteTimeBlock(const TimeBlock& block)
{
    applyRemoteBlock(block);
}

void ScheduleStore::applyRemoteStandaloneBlock(const StandaloneBlock& block)
{
    applyRemoteBlock(block);
}

template<class Block>
void ScheduleStore::applyRemoteDeletion(const QString& id)
{
    // Unlike deleteBlock, no tombstone is written for a deletion received from sync.
    m_dbPool->write([&](Connection& connection) {
        db::deleteOne<Block>(connection, id);
        deleteOrphanCandidate<Block>(connection, id);
    });
    // Emits even when the id was not loaded.
    changeList<Block>([&](QList<Block>& list) { list.removeIf([&](const Block& b) { return b.id == id; }); });
}

void ScheduleStore::applyRemoteTimeBlockDeletion(const QString& id)
{
    applyRemoteDeletion<TimeBlock>(id);
}

void ScheduleStore::applyRemoteStandaloneBlockDeletion(const QString& id)
{
    applyRemoteDeletion<StandaloneBlock>(id);
}

// ---- Reads for the sync engine ---------------------------------------------------------------

QList<TimeBlock> ScheduleStore::fetchAllTimeBlocks()
{
    // Whole-table reads with no date filter, unlike loadBlocks.
    return m_dbPool->read([](Connection& connection) { return readRecords<TimeBlock>(connection); });
}

QList<StandaloneBlock> ScheduleStore::fetchAllStandaloneBlocks()
{
    return m_dbPool->read([](Connection& connection) { return readRecords<StandaloneBlock>(connection); });
}

QList<SyncTombstone> ScheduleStore::fetchAllTombstones()
{
    return m_dbPool->read([](Connection& connection) { return readRecords<SyncTombstone>(connection); });
}

std::optional<TimeBlock> ScheduleStore::fetchTimeBlock(const QString& id)
{
    return m_dbPool->read([&](Connection& connection) { return readRecord<TimeBlock>(connection, id); });
}

std::optional<StandaloneBlock> ScheduleStore::fetchStandaloneBlock(const QString& id)
{
    return m_dbPool->read([&](Connection& connection) { return readRecord<StandaloneBlock>(connection, id); });
}

bool ScheduleStore::hasTombstone(const QString& id)
{
    return m_dbPool->read([&](Connection& connection) { return readRecord<SyncTombstone>(connection, id).has_value(); });
}

bool ScheduleStore::deleteTombstone(const QString& id)
{
    return m_dbPool->write([&](Connection& connection) { return db::deleteOne<SyncTombstone>(connection, id); });
}

ScheduleStore::BlockRows ScheduleStore::blockRowNumbers()
{
    return m_dbPool->read([](Connection& connection) {
        // SQLite's rowid per block, keyed by the block's id, one map per table.
        return BlockRows{readTextToInteger(connection, QStringLiteral("SELECT id, rowid FROM timeBlock")),
                         readTextToInteger(connection, QStringLiteral("SELECT id, rowid FROM standaloneBlock"))};
    });
}

std::pair<qint64, qint64> ScheduleStore::latestBlockRows()
{
    const QHash<QString, qint64> latest = m_dbPool->read([](Connection& connection) {
        // One query yields two labelled rows; IFNULL turns an empty table's NULL maximum into 0.
        return readTextToInteger(connection, QStringLiteral("SELECT 'time', IFNULL(MAX(rowid), 0) FROM timeBlock "
                                                            "UNION ALL SELECT 'standalone', IFNULL(MAX(rowid), 0) "
                                                            "FROM standaloneBlock"));
    });
    return {latest.value(QStringLiteral("time")), latest.value(QStringLiteral("standalone"))};
}

std::optional<QString> ScheduleStore::syncMetadata(const QString& key)
{
    // ON CONFLICT(key) below needs key to be unique, so at most one value is found; no row gives
    // nullopt.
    return m_dbPool->read([&](Connection& connection) -> std::optional<QString> {
        const QStringList values =
            readTexts(connection, QStringLiteral("SELECT value FROM syncMetadata WHERE key = ?"), {key});
        if (values.isEmpty())
            return std::nullopt;
        return values.first();
    });
}

void ScheduleStore::setSyncMetadata(const QHash<QString, QString>& values)
{
    m_dbPool->write([&](Connection& connection) {
        // Prepared once and rebound for each pair; a key already present has its value
        // overwritten.
        db::PreparedStatement upsert(connection,
                                     QStringLiteral("INSERT INTO syncMetadata (key, value) VALUES (?, ?) "
                                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            upsert.bindAll({it.key(), it.value()});
            upsert.run();
        }
    });
}

void ScheduleStore::clearSyncMetadata()
{
    // Removes every key in one write.
    m_dbPool->write([](Connection& connection) { connection.exec("DELETE FROM syncMetadata"); });
}

} // namespace hourlet::store
