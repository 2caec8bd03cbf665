#pragma once

#include "platform/db/DatabaseMigrator.h"

#include <QStringList>

namespace hourlet::store {

// The schedule database's schema, as migrations in the order a file passes through them.
platform::db::DatabaseMigrator scheduleMigrator();
// The identifiers of those migrations, in order: a file that lists any other was migrated by a
// newer build.
QStringList scheduleMigrationIdentifiers();

} // namespace hourlet::store
