#include "platform/calendar/TimeScale.h"

#include "platform/calendar/LibicalLock.h"

#include <QDateTime>

namespace hourlet::platform::calendar {

std::optional<qint64> wallSeconds(const icaltimetype& time)
{
    const QDate date(time.year, time.month, time.day);
    const QTime clock = time.is_date ? QTime(0, 0) : QTime(time.hour, time.minute, time.second);
    const QDateTime wall(date, clock, Qt::UTC);
    if (!wall.isValid())
        return std::nullopt;
    return wall.toSecsSinceEpoch();
}

QDate wallDate(const icaltimetype& time)
{
    return QDate(time.year, time.month, time.day);
}

icaltimetype wallTime(qint64 seconds, bool asDate, icaltimezone* zone)
{
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    icaltimetype time = icaltime_null_time();
    time.year = wall.date().year();
    time.month = wall.date().month();
    time.day = wall.date().day();
    time.is_date = asDate ? 1 : 0;
    if (!asDate) {
        time.hour = wall.time().hour();
        time.minute = wall.time().minute();
        time.second = wall.time().second();
    }
    time.zone = zone;
    return time;
}

TimeScale::TimeScale(const WrittenTime& start)
    : m_zone(start.zone),
      m_base(start.wall.is_date ? TimeBase::Date : (start.zone ? TimeBase::Absolute : TimeBase::Floating))
{
}

std::optional<qint64> TimeScale::seconds(WrittenTime time) const
{
    if (m_base != TimeBase::Absolute || time.wall.is_date)
        return wallSeconds(time.wall);
    // A floating time in an event with a zone means that zone.
    if (!time.zone)
        time.zone = m_zone;
    time.wall.zone = time.zone;
    if (time.zone == icaltimezone_get_utc_timezone())
        return wallSeconds(time.wall);
    icaltimetype utc;
    icaltimetype back;
    {
        LibicalLock lock;
        utc = icaltime_convert_to_zone(time.wall, icaltimezone_get_utc_timezone());
        back = icaltime_convert_to_zone(utc, time.zone);
    }
    const std::optional<qint64> seconds = wallSeconds(utc);
    if (!seconds)
        return std::nullopt;
    // A wall clock the zone skips (in the gap when clocks go forward) reads with the offset in
    // force before the gap: 02:30 on a night that jumps from 02:00 to 03:00 is 03:30. libical
    // reads it with the offset after the gap, an hour early, and then reads back earlier than
    // written; that difference is the correction.
    const std::optional<qint64> written = wallSeconds(time.wall);
    const std::optional<qint64> readBack = wallSeconds(back);
    if (written && readBack && *readBack < *written)
        return *seconds + (*written - *readBack);
    return seconds;
}

} // namespace hourlet::platform::calendar
