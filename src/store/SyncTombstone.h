#pragma once

#include "platform/db/Record.h"

#include <QJsonObject>
#include <QString>

namespace hourlet::store {

// The mark a local deletion leaves until iCloud has the deletion.
struct SyncTombstone {
    QString id;          // identifier of the deleted block
    QString recordType;  // "TimeBlock" or "StandaloneBlock"
    double deletedAt = 0; // seconds since 1970

    QJsonObject toJson() const;
    static SyncTombstone fromJson(const QJsonObject& object);
};

} // namespace hourlet::store

template<>
struct hourlet::platform::db::RecordTable<hourlet::store::SyncTombstone> {
    static constexpr const char* table = "syncTombstone";
    static constexpr const char* primaryKey = "id";
    static hourlet::store::SyncTombstone fromRow(const Row& row);
    static Columns columns(const hourlet::store::SyncTombstone& tombstone);
};
