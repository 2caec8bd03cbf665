#include "store/TimeBlock.h"

#include "store/KeyedJson.h"

namespace hourlet::store {

QJsonObject TimeBlock::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("taskUUID"), taskUUID},
        {QStringLiteral("date"), date},
        {QStringLiteral("startTime"), startTime},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
    };
    if (colorIndex)
        object.insert(QStringLiteral("colorIndex"), *colorIndex);
    return object;
}

TimeBlock TimeBlock::fromJson(const QJsonObject& object)
{
    return TimeBlock{
        keyed::text(object, "id"),
        keyed::text(object, "taskUUID"),
        keyed::text(object, "date"),
        keyed::int64(object, "startTime"),
        keyed::int64(object, "duration"),
        keyed::optionalInt64(object, "colorIndex"),
        keyed::real(object, "createdAt"),
        keyed::real(object, "updatedAt"),
    };
}

size_t qHash(const TimeBlock& block, size_t seed)
{
    return qHashMulti(seed, block.id, block.taskUUID, block.date, block.startTime, block.duration,
                      block.colorIndex.has_value(), block.colorIndex.value_or(0), block.createdAt,
                      block.updatedAt);
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::TimeBlock;

TimeBlock RecordTable<TimeBlock>::fromRow(const Row& row)
{
    return TimeBlock{
        row.text("id"),
        row.text("taskUUID"),
        row.text("date"),
        row.int64("startTime"),
        row.int64("duration"),
        row.optionalInt64("colorIndex"),
        row.real("createdAt"),
        row.real("updatedAt"),
    };
}

Columns RecordTable<TimeBlock>::columns(const TimeBlock& block)
{
    return {
        {"id", block.id},
        {"taskUUID", block.taskUUID},
        {"date", block.date},
        {"startTime", block.startTime},
        {"duration", block.duration},
        {"colorIndex", block.colorIndex ? QVariant(*block.colorIndex) : QVariant()},
        {"createdAt", block.createdAt},
        {"updatedAt", block.updatedAt},
    };
}

} // namespace hourlet::platform::db
