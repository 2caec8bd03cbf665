#include "store/StandaloneBlock.h"

#include "store/KeyedJson.h"

namespace hourlet::store {

QJsonObject StandaloneBlock::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("date"), date},
        {QStringLiteral("startTime"), startTime},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("colorIndex"), colorIndex},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
    };
}

StandaloneBlock StandaloneBlock::fromJson(const QJsonObject& object)
{
    return StandaloneBlock{
        keyed::text(object, "id"),
        keyed::text(object, "title"),
        keyed::text(object, "date"),
        keyed::int64(object, "startTime"),
        keyed::int64(object, "duration"),
        keyed::int64(object, "colorIndex"),
        keyed::real(object, "createdAt"),
        keyed::real(object, "updatedAt"),
    };
}

size_t qHash(const StandaloneBlock& block, size_t seed)
{
    return qHashMulti(seed, block.id, block.title, block.date, block.startTime, block.duration,
                      block.colorIndex, block.createdAt, block.updatedAt);
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::StandaloneBlock;

StandaloneBlock RecordTable<StandaloneBlock>::fromRow(const Row& row)
{
    return StandaloneBlock{
        row.text("id"),
        row.text("title"),
        row.text("date"),
        row.int64("startTime"),
        row.int64("duration"),
        row.int64("colorIndex"),
        row.real("createdAt"),
        row.real("updatedAt"),
    };
}

Columns RecordTable<StandaloneBlock>::columns(const StandaloneBlock& block)
{
    return {
        {"id", block.id},
        {"title", block.title},
        {"date", block.date},
        {"startTime", block.startTime},
        {"duration", block.duration},
        {"colorIndex", block.colorIndex},
        {"createdAt", block.createdAt},
        {"updatedAt", block.updatedAt},
    };
}

} // namespace hourlet::platform::db
