#pragma once

#include "platform/cloud/Record.h"

#include <optional>

namespace hourlet::sync {

// Typed reads of a record's fields. Each gives none when the field is missing or holds the
// wrong kind of value. A number of either kind serves as integer or as double; a double read
// as integer is cut toward zero, and one with no integer value in range (not a number,
// infinite, beyond 64 bits) counts as the wrong kind.
std::optional<QString> readText(const platform::cloud::Record& record, const QString& key);
std::optional<qint64> readInteger(const platform::cloud::Record& record, const QString& key);
std::optional<double> readDouble(const platform::cloud::Record& record, const QString& key);

} // namespace hourlet::sync
