#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace hourlet::platform {

// Dates as the task rows show them, and the order of titles, in the current locale (a change of
// locale applies from the next call on).

// The moment's local day as "MMM d" (abbreviated month name and day of the month).
QString formatMonthDay(const QDateTime& moment);

// The distance from one day to another in short units, ahead or past: "in 3 days",
// "2 days ago", "in 1 wk.", "1 mo. ago". The largest whole unit (year, month, week, day) that
// is not zero names the distance, as a calendar counts it.
QString formatRelativeDays(const QDate& from, const QDate& to);

// The localized, case-insensitive order of two texts in the current locale: negative when a
// sorts before b, zero when they compare equal, positive otherwise.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);

// A key of the text in the same order: two keys compare as bytes (QByteArray's operator<) as
// localizedCaseInsensitiveCompare compares their texts, under the same locale.
QByteArray localizedCaseInsensitiveSortKey(const QString& text);

} // namespace hourlet::platform
