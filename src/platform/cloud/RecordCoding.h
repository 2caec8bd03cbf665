#pragma once

#include "platform/cloud/Record.h"

#include <QJsonObject>

#include <optional>

namespace hourlet::platform::cloud {

// A record as JSON: type, identity, change tag and typed fields. 64-bit integers are written
// as decimal texts so no digit is lost; doubles as numbers ("nan", "inf", "-inf" as texts).
// The readers give none for anything that is not exactly such an object.
QJsonObject recordToJson(const Record& record);
std::optional<Record> recordFromJson(const QJsonObject& object);

QJsonObject zoneIDToJson(const ZoneID& zone);
std::optional<ZoneID> zoneIDFromJson(const QJsonObject& object);

// The zone's keys and "recordName".
QJsonObject recordIDToJson(const RecordID& id);
std::optional<RecordID> recordIDFromJson(const QJsonObject& object);

} // namespace hourlet::platform::cloud
