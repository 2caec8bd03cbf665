#pragma once

#include "platform/calendar/EventSeries.h"

#include <libical/ical.h>

#include <QDate>

#include <optional>

namespace hourlet::platform::calendar {

// A time as written (wall clock) and the zone it is written in: UTC, a named zone, or none
// for floating times and dates.
struct WrittenTime {
    icaltimetype wall;
    icaltimezone* zone;
};

// The written wall clock as seconds since 1970 as if it were UTC; nothing for an impossible date.
std::optional<qint64> wallSeconds(const icaltimetype& time);

QDate wallDate(const icaltimetype& time);

// The wall clock of wall seconds, as a date when asDate, written in zone.
icaltimetype wallTime(qint64 seconds, bool asDate, icaltimezone* zone);

// Measures every time of one event in the seconds of the base its start sets. Conversions of
// zoned times take the libical lock.
class TimeScale {
public:
    explicit TimeScale(const WrittenTime& start);

    TimeBase base() const { return m_base; }
    icaltimezone* zone() const { return m_zone; }

    std::optional<qint64> seconds(WrittenTime time) const;

private:
    icaltimezone* m_zone;
    TimeBase m_base;
};

} // namespace hourlet::platform::calendar
