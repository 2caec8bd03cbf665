#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Readers for the keyed encoding of the schedule records: a missing key or a value of the
// wrong type is an error naming the key, never a made-up value.
namespace hourlet::store::keyed {

QString text(const QJsonObject& object, const char* key);
qint64 int64(const QJsonObject& object, const char* key);
double real(const QJsonObject& object, const char* key);
std::optional<qint64> optionalInt64(const QJsonObject& object, const char* key);

} // namespace hourlet::store::keyed
