#include "store/ScheduleMigrations.h"

#include <utility>

namespace hourlet::store {

using platform::db::Connection;

namespace {

void createTables(Connection& db)
{
    db.exec("CREATE TABLE timeBlock ("
            "id TEXT NOT NULL PRIMARY KEY, "
            "taskUUID TEXT NOT NULL, "
            "date TEXT NOT NULL, "
            "startTime INTEGER NOT NULL, "
            "duration INTEGER NOT NULL DEFAULT 30, "
            "createdAt DOUBLE NOT NULL, "
            "updatedAt DOUBLE NOT NULL)");
    db.exec("CREATE INDEX idx_timeBlock_date ON timeBlock(date)");
    db.exec("CREATE INDEX idx_timeBlock_taskUUID ON timeBlock(taskUUID)");
    db.exec("CREATE TABLE standaloneBlock ("
            "id TEXT NOT NULL PRIMARY KEY, "
            "title TEXT NOT NULL DEFAULT 'Untitled', "
            "date TEXT NOT NULL, "
            "startTime INTEGER NOT NULL, "
            "duration INTEGER NOT NULL DEFAULT 30, "
            "colorIndex INTEGER NOT NULL DEFAULT 0, "
            "createdAt DOUBLE NOT NULL, "
            "updatedAt DOUBLE NOT NULL)");
    db.exec("CREATE INDEX idx_standaloneBlock_date ON standaloneBlock(date)");
}

void addTimeBlockColorIndex(Connection& db)
{
    db.exec("ALTER TABLE timeBlock ADD COLUMN colorIndex INTEGER");
}

void createSyncTombstones(Connection& db)
{
    db.exec("CREATE TABLE syncTombstone ("
            "id TEXT NOT NULL PRIMARY KEY, "
            "recordType TEXT NOT NULL, "
            "deletedAt DOUBLE NOT NULL)");
}

void createOrphanCandidates(Connection& db)
{
    db.exec("CREATE TABLE timeBlockOrphanCandidate ("
            "blockID TEXT NOT NULL PRIMARY KEY, "
            "firstMissingAt DOUBLE NOT NULL)");
}

// What sync must still know when its state files beside the database are lost.
void createSyncMetadata(Connection& db)
{
    db.exec("CREATE TABLE syncMetadata ("
            "key TEXT NOT NULL PRIMARY KEY, "
            "value TEXT NOT NULL)");
}

// SQLite numbers a new row one above the highest row there, so a row made after the highest one
// was deleted takes that number again, and sync, which tells blocks made since a fetch by
// their row, would take it for the deleted one. Each block table's highest number ever given
// is kept, and a row that got a number given before moves above it.
void createBlockRowSequence(Connection& db)
{
    db.exec("CREATE TABLE blockRowSequence ("
            "blockTable TEXT NOT NULL PRIMARY KEY, "
            "lastRow INTEGER NOT NULL)");
    // A number deleted before this version is gone from the table, but the last fetch's rows,
    // which the sync keeps beside, may still name it: the sequence starts above both.
    const std::pair<const char*, const char*> tables[] = {{"timeBlock", "lastFetchTimeBlockRow"},
                                                          {"standaloneBlock", "lastFetchStandaloneBlockRow"}};
    for (const auto& [table, markKey] : tables) {
        db.exec(QStringLiteral("INSERT INTO blockRowSequence (blockTable, lastRow) VALUES ('%1', MAX("
                               "(SELECT IFNULL(MAX(rowid), 0) FROM %1), "
                               "IFNULL((SELECT CAST(value AS INTEGER) FROM syncMetadata WHERE key = '%2'), 0)))")
                    .arg(QLatin1String(table), QLatin1String(markKey))
                    .toStdString());
        db.exec(QStringLiteral("CREATE TRIGGER %1_rowSequence AFTER INSERT ON %1 BEGIN "
                               "UPDATE blockRowSequence SET lastRow = MAX(lastRow + 1, NEW.rowid) "
                               "WHERE blockTable = '%1'; "
                               "UPDATE %1 SET rowid = (SELECT lastRow FROM blockRowSequence WHERE blockTable = '%1') "
                               "WHERE rowid = NEW.rowid "
                               "AND NEW.rowid <> (SELECT lastRow FROM blockRowSequence WHERE blockTable = '%1'); "
                               "END")
                    .arg(QLatin1String(table))
                    .toStdString());
    }
}

} // namespace

namespace {

struct ScheduleMigration {
    QString identifier;
    void (*apply)(Connection&);
};

// In the order a file passes through them. The identifiers are written into every file, so
// they never change.
const QList<ScheduleMigration>& migrations()
{
    static const QList<ScheduleMigration> all{
        {QStringLiteral("v1_create_tables"), createTables},
        {QStringLiteral("v2_timeBlock_colorIndex"), addTimeBlockColorIndex},
        {QStringLiteral("v3_sync_tombstones"), createSyncTombstones},
        {QStringLiteral("v4_time_block_orphan_candidates"), createOrphanCandidates},
        {QStringLiteral("v5_sync_metadata"), createSyncMetadata},
        {QStringLiteral("v6_block_row_sequence"), createBlockRowSequence},
    };
    return all;
}

} // namespace

platform::db::DatabaseMigrator scheduleMigrator()
{
    platform::db::DatabaseMigrator migrator;
    for (const ScheduleMigration& migration : migrations())
        migrator.registerMigration(migration.identifier, migration.apply);
    return migrator;
}

QStringList scheduleMigrationIdentifiers()
{
    QStringList identifiers;
    for (const ScheduleMigration& migration : migrations())
        identifiers << migration.identifier;
    return identifiers;
}

} // namespace hourlet::store
