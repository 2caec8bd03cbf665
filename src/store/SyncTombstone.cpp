/*
 * Converts a deletion tombstone to and from JSON and to and from a database row. Both forms use
 * the same three keys: id, recordType and deletedAt. fromJson reads them through the keyed
 * helpers, and fromRow reads the typed columns by name.
 */
#include "store/SyncTombstone.h"

#include "store/KeyedJson.h"

namespace hourlet::store {

QJsonObject SyncTombstone::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("recordType"), recordType},
        {QStringLiteral("deletedAt"), deletedAt},
    };
}

SyncTombstone SyncTombstone::fromJson(const QJsonObject& object)
{
    return SyncTombstone{
        keyed::text(object, "id"),
        keyed::text(object, "recordType"),
        keyed::real(object, "deletedAt"),
    };
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::SyncTombstone;

SyncTombstone RecordTable<SyncTombstone>::fromRow(const Row& row)
{
    // Arguments follow the struct's declaration order: id, recordType, deletedAt.
    return SyncTombstone{row.text("id"), row.text("recordType"), row.real("deletedAt")};
}

Columns RecordTable<SyncTombstone>::columns(const SyncTombstone& tombstone)
{
    return {
        {"id", tombstone.id},
        {"recordType", tombstone.recordType},
        {"deletedAt", tombstone.deletedAt},
    };
}

} // namespace hourlet::platform::db
