#pragma once

#include "platform/calendar/Event.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace hourlet::platform::calendar {

// What the seconds of an event's times count.
enum class TimeBase {
    // Seconds since 1970 UTC: times in UTC or with a known time zone.
    Absolute,
    // Wall-clock seconds as if the local clock were UTC: floating times, which follow whatever
    // time zone the machine is in when they are shown.
    Floating,
    // Floating midnights of whole days: all-day events.
    Date,
};

// The absolute interval [start, end) of a query.
struct QueryInterval {
    QDateTime start;
    QDateTime end;
};

// One parsed event with every occurrence it has: a single event has one start, a recurring
// one the expanded starts of its rules and dates without its exceptions. An occurrence that was
// changed on its own is a series of its own with the same identifier.
struct EventSeries {
    QString eventIdentifier;
    std::optional<QString> title;
    TimeBase base = TimeBase::Absolute;
    qint64 duration = 0;        // in the seconds of base; whole days for Date
    std::vector<qint64> starts; // sorted, no duplicates

    // Appends each occurrence that overlaps interval, with calendar as its calendar.
    void appendOccurrences(const QueryInterval& interval,
                           const std::shared_ptr<const Calendar>& calendar,
                           QList<Event>& out) const;
};

} // namespace hourlet::platform::calendar
