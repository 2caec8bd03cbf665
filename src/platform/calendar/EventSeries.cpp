#include "platform/calendar/EventSeries.h"

#include <algorithm>

namespace hourlet::platform::calendar {

namespace {

// Wall-clock times shift against absolute ones by at most a day's worth of offset, so a window
// widened by this much finds every floating occurrence that may overlap.
constexpr qint64 floatingSlack = 26 * 3600;

qint64 wallSeconds(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

QDateTime momentOf(TimeBase base, qint64 key)
{
    if (base == TimeBase::Absolute)
        return QDateTime::fromSecsSinceEpoch(key);
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(key, Qt::UTC);
    if (base == TimeBase::Date)
        return wall.date().startOfDay();
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

// [start, end) overlaps the interval; an event of no length counts when it lies inside it.
bool overlaps(const QDateTime& start, const QDateTime& end, const QueryInterval& interval)
{
    if (!(start < interval.end))
        return false;
    return end > interval.start || (start == end && start >= interval.start);
}

} // namespace

void EventSeries::appendOccurrences(const QueryInterval& interval,
                                    const std::shared_ptr<const Calendar>& calendar,
                                    QList<Event>& out) const
{
    qint64 low = 0;
    qint64 high = 0;
    if (base == TimeBase::Absolute) {
        low = interval.start.toSecsSinceEpoch();
        high = interval.end.toSecsSinceEpoch();
    } else {
        low = wallSeconds(interval.start) - floatingSlack;
        high = wallSeconds(interval.end) + floatingSlack;
    }
    // Occurrences that start before low - duration have ended before the interval.
    auto it = std::lower_bound(starts.begin(), starts.end(), low - duration);
    for (; it != starts.end() && *it <= high; ++it) {
        const QDateTime start = momentOf(base, *it);
        const QDateTime end = momentOf(base, *it + duration);
        if (!overlaps(start, end, interval))
            continue;
        out.append(Event{eventIdentifier, start, end, base == TimeBase::Date, title, calendar});
    }
}

} // namespace hourlet::platform::calendar
