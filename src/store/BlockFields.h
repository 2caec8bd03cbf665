#pragma once

#include "platform/db/Record.h"
#include "store/KeyedJson.h"

#include <QHash>
#include <QJsonObject>
#include <QVariant>

#include <optional>
#include <type_traits>

// The fields of the two block types, each named once: the keys of their JSON, the columns of
// their tables and every mapping between them come from forEach.
namespace hourlet::store::blockfields {

// Calls visit(name, member) for every field of a TimeBlock or StandaloneBlock, in the order of
// the table's columns. The two types differ only in what the block is for (a task or a title)
// and in whether the colour index may be absent.
template<class Block, class Visit>
void forEach(Block& block, Visit&& visit)
{
    visit("id", block.id);
    if constexpr (requires { block.taskUUID; })
        visit("taskUUID", block.taskUUID);
    else
        visit("title", block.title);
    visit("date", block.date);
    visit("startTime", block.startTime);
    visit("duration", block.duration);
    visit("colorIndex", block.colorIndex);
    visit("createdAt", block.createdAt);
    visit("updatedAt", block.updatedAt);
}

// One field from JSON or a row; a missing or mistyped required value throws.
inline void read(const QJsonObject& object, const char* key, QString& value) { value = keyed::text(object, key); }
inline void read(const QJsonObject& object, const char* key, qint64& value) { value = keyed::int64(object, key); }
inline void read(const QJsonObject& object, const char* key, double& value) { value = keyed::real(object, key); }
inline void read(const QJsonObject& object, const char* key, std::optional<qint64>& value)
{
    value = keyed::optionalInt64(object, key);
}
inline void read(const platform::db::Row& row, const char* column, QString& value) { value = row.text(column); }
inline void read(const platform::db::Row& row, const char* column, qint64& value) { value = row.int64(column); }
inline void read(const platform::db::Row& row, const char* column, double& value) { value = row.real(column); }
inline void read(const platform::db::Row& row, const char* column, std::optional<qint64>& value)
{
    value = row.optionalInt64(column);
}

// An absent optional is left out of JSON and stored as NULL.
template<class T>
QVariant columnValue(const T& value)
{
    return QVariant::fromValue(value);
}
template<class T>
QVariant columnValue(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

template<class Block>
QJsonObject toJson(const Block& block)
{
    QJsonObject object;
    forEach(block, [&object](const char* key, const auto& value) {
        if constexpr (requires { value.has_value(); }) {
            if (value)
                object.insert(QLatin1String(key), *value);
        } else {
            object.insert(QLatin1String(key), value);
        }
    });
    return object;
}

template<class Block, class Source>
Block readBlock(const Source& source)
{
    Block block;
    forEach(block, [&source](const char* name, auto& value) { read(source, name, value); });
    return block;
}

template<class Block>
platform::db::Columns columns(const Block& block)
{
    platform::db::Columns result;
    forEach(block, [&result](const char* name, const auto& value) { result.append({name, columnValue(value)}); });
    return result;
}

template<class Block>
size_t hash(const Block& block, size_t seed)
{
    forEach(block, [&seed](const char*, const auto& value) {
        if constexpr (requires { value.has_value(); })
            seed = qHashMulti(seed, value.has_value(), value.value_or(0));
        else
            seed = qHashMulti(seed, value);
    });
    return seed;
}

} // namespace hourlet::store::blockfields
