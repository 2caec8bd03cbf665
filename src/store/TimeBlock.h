#pragma once

#include "platform/db/Record.h"

#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace hourlet::store {

// Time reserved for one Things 3 task on one day.
struct TimeBlock {
    QString id;
    QString taskUUID;
    QString date;       // day key, "yyyy-MM-dd"
    qint64 startTime = 0; // minutes from local midnight
    qint64 duration = 0;  // minutes
    std::optional<qint64> colorIndex; // absent: the default colour
    double createdAt = 0; // seconds since 1970
    double updatedAt = 0;

    friend bool operator==(const TimeBlock&, const TimeBlock&) = default;

    // Keyed by field name; colorIndex is left out when absent and read as absent when missing.
    QJsonObject toJson() const;
    // Throws hourlet::Error when a required key is missing or has the wrong type.
    static TimeBlock fromJson(const QJsonObject& object);
};

size_t qHash(const TimeBlock& block, size_t seed = 0);

} // namespace hourlet::store

// Its fields move by plain copy, so lists of blocks grow without calling constructors.
Q_DECLARE_TYPEINFO(hourlet::store::TimeBlock, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(hourlet::store::TimeBlock)

template<>
struct hourlet::platform::db::RecordTable<hourlet::store::TimeBlock> {
    static constexpr const char* table = "timeBlock";
    static constexpr const char* primaryKey = "id";
    static hourlet::store::TimeBlock fromRow(const Row& row);
    static Columns columns(const hourlet::store::TimeBlock& block);
};
