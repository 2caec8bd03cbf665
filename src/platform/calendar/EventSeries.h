#pragma once

#include "platform/calendar/Event.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace hourlet::platform::calendar {

class RecurrenceSet;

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

// One parsed event: the starts it has in any case (a single event's start; a recurring one's
// DTSTART and RDATEs without its exceptions) and, for a recurring one, the rules that give the
// others when asked for a stretch of time. An occurrence that was changed on its own is a
// series of its own with the same identifier.
// Which of several versions of one event is the current one: the highest SEQUENCE, then the
// latest DTSTAMP (seconds since 1970, 0 when there is none).
struct EventVersion {
    int sequence = 0;
    qint64 stamp = 0;

    friend auto operator<=>(const EventVersion&, const EventVersion&) = default;
};

struct EventSeries {
    QString eventIdentifier;
    // The newest version of the event among the parts of it in its file; the version of the
    // same event in another file of the calendar that is newer replaces the whole file's event.
    EventVersion version;
    std::optional<QString> title;
    TimeBase base = TimeBase::Absolute;
    qint64 duration = 0;        // in the seconds of base; whole days for Date
    std::vector<qint64> starts; // sorted, no duplicates
    std::shared_ptr<const RecurrenceSet> recurrence;

    // The occurrence that starts at start (in the seconds of base).
    Event occurrence(qint64 start, const std::shared_ptr<const Calendar>& calendar) const;

    // The moment that start (in the seconds of base) stands for on this machine's clock.
    QDateTime moment(qint64 start) const;
};

// A wall-clock time on the local clock. A time that the clock skips (in the gap when it goes
// forward) is moved forward by the length of the gap, as calendar programs place it.
QDateTime localMoment(const QDate& date, const QTime& time);

// [start, end) overlaps the interval; an event of no length counts when it lies inside it.
bool overlaps(const QDateTime& start, const QDateTime& end, const QueryInterval& interval);

} // namespace hourlet::platform::calendar
