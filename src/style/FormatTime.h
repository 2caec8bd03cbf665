#pragma once

#include <QLocale>
#include <QString>

namespace hourlet::style {

// The locale's short time text for a count of minutes from midnight, wrapped into one day.
// The label depends only on the count and the locale, never on the local time zone.
QString formatTime(qint64 minutes, const QLocale& locale);

} // namespace hourlet::style
