#pragma once

#include "platform/db/DatabasePool.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace hourlet::platform::db {

// Applies registered schema migrations in registration order, each at most once per file,
// recording the identifier of each applied one in the table "schema_migrations".
// Each migration runs in its own write transaction.
class DatabaseMigrator {
public:
    using Migration = std::function<void(Connection&)>;

    void registerMigration(const QString& identifier, Migration migration);
    // Throws the first error; the migrations applied before it stay applied.
    void migrate(DatabasePool& pool) const;

    // The identifiers recorded in the file, in the order they were applied.
    static QStringList appliedIdentifiers(DatabasePool& pool);

private:
    QList<QPair<QString, Migration>> m_migrations;
};

} // namespace hourlet::platform::db
