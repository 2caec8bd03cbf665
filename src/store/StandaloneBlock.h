#pragma once

#include "platform/db/Record.h"

#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace hourlet::store {

// A block with a title of its own on one day.
struct StandaloneBlock {
    QString id;
    QString title;
    QString date;       // day key, "yyyy-MM-dd"
    qint64 startTime = 0; // minutes from local midnight
    qint64 duration = 0;  // minutes
    qint64 colorIndex = 0;
    double createdAt = 0; // seconds since 1970
    double updatedAt = 0;

    friend bool operator==(const StandaloneBlock&, const StandaloneBlock&) = default;

    QJsonObject toJson() const;
    // Throws hourlet::Error when a key is missing or has the wrong type.
    static StandaloneBlock fromJson(const QJsonObject& object);
};

size_t qHash(const StandaloneBlock& block, size_t seed = 0);

} // namespace hourlet::store

// Its fields move by plain copy, so lists of blocks grow without calling constructors.
Q_DECLARE_TYPEINFO(hourlet::store::StandaloneBlock, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(hourlet::store::StandaloneBlock)

template<>
struct hourlet::platform::db::RecordTable<hourlet::store::StandaloneBlock> {
    static constexpr const char* table = "standaloneBlock";
    static constexpr const char* primaryKey = "id";
    static hourlet::store::StandaloneBlock fromRow(const Row& row);
    static Columns columns(const hourlet::store::StandaloneBlock& block);
};
