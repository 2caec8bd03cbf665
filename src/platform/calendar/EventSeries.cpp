/*
 * Gives parsed event series their moments on this machine's clock and decides whether an
 * occurrence falls in a query. Each start or end of a series goes through moment, which picks the
 * conversion by the series' TimeBase: absolute seconds go straight to local time, dates go to the
 * start of the local day, and floating wall times go through localMoment, which moves a time the
 * clock skips forward by the gap.
 */
#include "platform/calendar/EventSeries.h"

namespace hourlet::platform::calendar {

QDateTime localMoment(const QDate& date, const QTime& time)
{
    const QDateTime local(date, time, Qt::LocalTime);
    // A time the clock skips makes an invalid local QDateTime; valid times return here unchanged.
    if (local.isValid())
        return local;
    // In the gap: the wall clock read with the offset in force before the change.
    const QDateTime dayBefore(date.addDays(-1), time, Qt::LocalTime);
    // Example: with +01:00 before a one-hour jump, 02:30 is read as 01:30 UTC, which shows as
    // 03:30 after the jump. Zero is used when the day before is invalid too.
    const int offset = dayBefore.isValid() ? dayBefore.offsetFromUtc() : 0;
    return QDateTime(date, time, Qt::UTC).addSecs(-offset).toLocalTime();
}

QDateTime EventSeries::moment(qint64 start) const
{
    if (base == TimeBase::Absolute)
        return QDateTime::fromSecsSinceEpoch(start);
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
    // All-day starts keep only their date and begin at local midnight.
    if (base == TimeBase::Date)
        return wall.date().startOfDay();
    return localMoment(wall.date(), wall.time());
}

Event EventSeries::occurrence(qint64 start, const std::shared_ptr<const Calendar>& calendar) const
{
    return Event{eventIdentifier, moment(start), moment(start + duration), base == TimeBase::Date, title,
                 calendar};
}

bool overlaps(const QDateTime& start, const QDateTime& end, const QueryInterval& interval)
{
    // An occurrence starting at or after the interval's end never counts, whatever its length.
    if (!(start < interval.end))
        return false;
    // A zero-length occurrence exactly at interval.start counts; one of any length ending there
    // does not.
    return end > interval.start || (start == end && start >= interval.start);
}

} // namespace hourlet::platform::calendar
