/*
 * Spells each schedule record field key once, so every reader and writer of those records uses the
 * same names.
 */
#pragma once

#include <QString>

namespace hourlet::sync {

// The field keys of the schedule's records.
namespace recordKeys {
inline const QString taskUUID = QStringLiteral("taskUUID");
inline const QString title = QStringLiteral("title");
inline const QString date = QStringLiteral("date");
inline const QString startTime = QStringLiteral("startTime");
inline const QString duration = QStringLiteral("duration");
inline const QString colorIndex = QStringLiteral("colorIndex");
inline const QString createdAt = QStringLiteral("createdAt");
// When a save conflicts, the delegate compares this value with the local block's; a missing or
// non-numeric value counts as 0.
inline const QString updatedAt = QStringLiteral("updatedAt");
} // namespace recordKeys

} // namespace hourlet::sync
