/*
 * Runs registered schema migrations against a DatabasePool, each at most once, recording each
 * one's identifier in schema_migrations. migrate first creates that table if needed and reads the
 * applied identifiers in one write. It then runs each pending migration together with its INSERT
 * in a write of its own, so a migration and its record commit or fail together.
 */
#include "platform/db/DatabaseMigrator.h"

#include <SQLiteCpp/Statement.h>

#include <QSet>

namespace hourlet::platform::db {

namespace {

constexpr const char* createBookkeeping =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

QStringList readIdentifiers(Connection& db)
{
    QStringList identifiers;
    // ORDER BY rowid gives insertion order, which is the order in which migrations were applied.
    SQLite::Statement query(db, "SELECT identifier FROM schema_migrations ORDER BY rowid");
    while (query.executeStep())
        identifiers << QString::fromStdString(query.getColumn(0).getString());
    return identifiers;
}

} // namespace

void DatabaseMigrator::registerMigration(const QString& identifier, Migration migration)
{
    m_migrations.append({identifier, std::move(migration)});
}

void DatabaseMigrator::migrate(DatabasePool& pool) const
{
    const QStringList applied = pool.write([](Connection& db) {
        db.exec(createBookkeeping);
        return readIdentifiers(db);
    });
    const QSet<QString> done(applied.begin(), applied.end());
    for (const auto& [identifier, migration] : m_migrations) {
        // Identifiers are compared by value, so a registration whose identifier is already
        // recorded is skipped.
        if (done.contains(identifier))
            continue;
        pool.write([&](Connection& db) {
            // Deferring foreign key checks to the commit lets a migration leave references
            // inconsistent midway, as long as they are consistent when it commits.
            db.exec("PRAGMA defer_foreign_keys = ON");
            migration(db);
            SQLite::Statement record(db, "INSERT INTO schema_migrations (identifier) VALUES (?)");
            record.bind(1, identifier.toStdString());
            record.exec();
        });
    }
}

QStringList DatabaseMigrator::appliedIdentifiers(DatabasePool& pool)
{
    return pool.read([](Connection& db) {
        // The table's existence is checked through sqlite_master, because this read does not
        // create it; a fresh file gives an empty list.
        SQLite::Statement exists(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'");
        exists.executeStep();
        return exists.getColumn(0).getInt() == 0 ? QStringList() : readIdentifiers(db);
    });
}

} // namespace hourlet::platform::db
