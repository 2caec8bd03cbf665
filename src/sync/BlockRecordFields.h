#pragma once

#include "platform/cloud/Record.h"
#include "store/BlockFields.h"
#include "sync/RecordFieldReading.h"

#include <cstring>
#include <optional>
#include <type_traits>

// A block's fields as the fields of its cloud record, for both block types from the store's one
// list of them: the record is named by the block's id, every other field is kept under its name.
namespace hourlet::sync::blockrecord {

inline bool isRecordName(const char* field)
{
    return std::strcmp(field, "id") == 0;
}

inline void write(platform::cloud::Record& record, const QString& key, const QString& value) { record.setText(key, value); }
inline void write(platform::cloud::Record& record, const QString& key, qint64 value) { record.setInt64(key, value); }
inline void write(platform::cloud::Record& record, const QString& key, std::optional<qint64> value)
{
    record.setInt64(key, value);
}
inline void write(platform::cloud::Record& record, const QString& key, double value) { record.setDouble(key, value); }

// False when a required field is missing or holds the wrong kind of value; an optional one may
// be missing.
inline bool read(const platform::cloud::Record& record, const QString& key, QString& value)
{
    const auto found = readText(record, key);
    value = found.value_or(QString());
    return found.has_value();
}
inline bool read(const platform::cloud::Record& record, const QString& key, qint64& value)
{
    const auto found = readInteger(record, key);
    value = found.value_or(0);
    return found.has_value();
}
inline bool read(const platform::cloud::Record& record, const QString& key, std::optional<qint64>& value)
{
    value = readInteger(record, key);
    return true;
}
inline bool read(const platform::cloud::Record& record, const QString& key, double& value)
{
    const auto found = readDouble(record, key);
    value = found.value_or(0);
    return found.has_value();
}

template<class Block>
platform::cloud::Record applyToRecord(const Block& block, platform::cloud::Record record)
{
    store::blockfields::forEach(block, [&record](const char* field, const auto& value) {
        if (!isRecordName(field))
            write(record, QString::fromLatin1(field), value);
    });
    return record;
}

// The block the record's fields describe, or none when one of them is unusable. The caller
// checks the record's type.
template<class Block>
std::optional<Block> fromRecord(const platform::cloud::Record& record)
{
    Block block;
    bool usable = true;
    store::blockfields::forEach(block, [&](const char* field, auto& value) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, QString>) {
            if (isRecordName(field)) {
                value = record.recordID().recordName;
                return;
            }
        }
        usable = read(record, QString::fromLatin1(field), value) && usable;
    });
    if (!usable)
        return std::nullopt;
    return block;
}

} // namespace hourlet::sync::blockrecord
