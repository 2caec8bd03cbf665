#pragma once

#include "platform/db/DatabaseMigrator.h"

namespace hourlet::store {

// The schedule database's schema, as migrations in the order a file passes through them.
platform::db::DatabaseMigrator scheduleMigrator();

} // namespace hourlet::store
