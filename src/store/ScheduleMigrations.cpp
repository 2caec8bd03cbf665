#include "store/ScheduleMigrations.h"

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
