/*
 * Turns the events a store reports for one local day into grid events, and holds them with the
 * access flags and demo mode as notifying properties. loadEvents() reads the store only after
 * requestAccess() has set accessGranted. In demo mode both skip the store: access is granted at
 * once and the built-in list is served. Every setter goes through assign(), so a signal goes out
 * only on a real change. makeCalendarEvent() clips each event to the day and counts it in minutes
 * from local midnight.
 */
#include "sources/CalendarProvider.h"

#include <QPointer>

#include <algorithm>

namespace hourlet::sources {

namespace {

using platform::calendar::Event;

// Events whose calendar has no colour are drawn in this grey.
QColor calendarColor(const Event& event)
{
    // Both the calendar and its colour are optional; grey is used when either is missing.
    if (event.calendar && event.calendar->color)
        return *event.calendar->color;
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

QString eventTitle(const Event& event)
{
    return event.title.value_or(QStringLiteral("Untitled"));
}

QString eventID(const Event& event)
{
    const QString identifier = event.eventIdentifier.isEmpty() ? QStringLiteral("event")
                                                               : event.eventIdentifier;
    // Integer division truncates toward zero, also for starts before 1970.
    const qint64 seconds = event.startDate.isValid() ? event.startDate.toMSecsSinceEpoch() / 1000 : 0;
    // An identifier "abc" starting 1 700 000 000 500 ms after the epoch gives "abc-1700000000", so
    // repeats of one identifier differ by their start.
    return identifier + QLatin1Char('-') + QString::number(seconds);
}

qint64 minuteOfDay(const QDateTime& moment)
{
    // Seconds are dropped and the local clock is read: 09:30:45 gives 570.
    const QTime time = moment.toLocalTime().time();
    return qint64(time.hour()) * 60 + time.minute();
}

struct Day {
    QDateTime start;
    QDateTime end;
};

// The local calendar day that contains date; nothing when its end cannot be formed.
std::optional<Day> dayContaining(const QDateTime& date)
{
    const QDate day = date.toLocalTime().date();
    // The end is the next day's start rather than start plus 24 hours, so a day with a clock
    // change keeps its real length.
    Day result{day.startOfDay(), day.addDays(1).startOfDay()};
    if (!result.start.isValid() || !result.end.isValid())
        return std::nullopt;
    return result;
}

} // namespace

CalendarProvider::CalendarProvider(QObject* parent)
    : QObject(parent), m_store(new EventStore(this))
{
}

namespace {

// Assigns value and sends the field's notice, unless it already holds an equal value.
template<class T>
void assign(CalendarProvider& provider, T& field, const T& value, void (CalendarProvider::*notice)())
{
    // For the event list this compares every event field by field, so reloading identical events
    // sends no signal.
    if (field == value)
        return;
    field = value;
    Q_EMIT (provider.*notice)();
}

} // namespace

void CalendarProvider::setEvents(const QList<CalendarEvent>& events)
{
    assign(*this, m_events, events, &CalendarProvider::eventsChanged);
}

void CalendarProvider::setIsDemoMode(bool isDemoMode)
{
    assign(*this, m_isDemoMode, isDemoMode, &CalendarProvider::isDemoModeChanged);
}

void CalendarProvider::setAccessGranted(bool granted)
{
    assign(*this, m_accessGranted, granted, &CalendarProvider::accessGrantedChanged);
}

void CalendarProvider::setAccessDenied(bool denied)
{
    assign(*this, m_accessDenied, denied, &CalendarProvider::accessDeniedChanged);
}

QCoro::Task<> CalendarProvider::requestAccess()
{
    if (m_isDemoMode) {
        setAccessGranted(true);
        setAccessDenied(false);
        co_return;
    }
    // Watches the provider across the suspension; if it is destroyed meanwhile, the flags are left
    // untouched.
    QPointer<CalendarProvider> self(this);
    bool granted = false;
    try {
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<bool> asking = m_store->requestFullAccessToEvents();
        granted = co_await std::move(asking);
    } catch (...) {
        granted = false; // a failed request counts as refused; the failure itself is dropped
    }
    if (!self)
        co_return;
    // After a request exactly one flag is true; before any request both are false.
    setAccessGranted(granted);
    setAccessDenied(!granted);
}

void CalendarProvider::loadEvents(const QDateTime& date)
{
    if (m_isDemoMode) {
        setEvents(demoEvents());
        return;
    }
    // Without access the previous list stays as it is, not cleared.
    if (!m_accessGranted)
        return;
    const std::optional<Day> day = dayContaining(date);
    if (!day)
        return;
    const QList<Event> found = m_store->events(m_store->predicateForEvents(day->start, day->end));
    QList<CalendarEvent> result;
    result.reserve(found.size());
    for (const Event& event : found) {
        // Events that cannot be placed on the day are dropped.
        if (std::optional<CalendarEvent> converted = makeCalendarEvent(event, date))
            result.append(std::move(*converted));
    }
    setEvents(result);
}

std::optional<CalendarEvent> CalendarProvider::makeCalendarEvent(const Event& event,
                                                                 const QDateTime& date)
{
    // All-day events keep start and duration 0 and skip the time checks.
    CalendarEvent result{eventID(event), eventTitle(event), 0, 0, calendarColor(event), false};
    if (event.isAllDay) {
        result.isAllDay = true;
        return result;
    }
    if (!event.startDate.isValid() || !event.endDate.isValid())
        return std::nullopt;
    const std::optional<Day> day = dayContaining(date);
    if (!day)
        return std::nullopt;

    // An event from 22:00 the day before to 01:30 is cut to midnight–01:30, giving startMinutes 0
    // and duration 90.
    const QDateTime cutStart = std::max(day->start, event.startDate);
    const QDateTime cutEnd = std::min(day->end, event.endDate);
    // An event that lies outside the day or is left with no length gives nothing.
    if (!(cutEnd > cutStart))
        return std::nullopt;

    result.startMinutes = minuteOfDay(cutStart);
    // The next midnight would read 0 on the clock, so it counts as 1440: 23:00 to 02:00 the next
    // day gives 1380 to 1440, duration 60.
    const qint64 endMinute = cutEnd == day->end ? 1440 : minuteOfDay(cutEnd);
    // A 09:00–09:10 event gets 15, not 10.
    result.duration = std::max<qint64>(endMinute - result.startMinutes, 15);
    return result;
}

const QList<CalendarEvent>& CalendarProvider::demoEvents()
{
    // Built on the first call and returned by reference. Fields follow CalendarEvent's order, so
    // 510 is 08:30 and 960 is 16:00.
    static const QList<CalendarEvent> events = {
        {QStringLiteral("demo-standup"), QStringLiteral("Team standup"), 510, 15,
         QColor::fromRgbF(0.85f, 0.35f, 0.35f, 1.0f), false},
        {QStringLiteral("demo-design-review"), QStringLiteral("Design review"), 690, 30,
         QColor::fromRgbF(0.3f, 0.5f, 0.85f, 1.0f), false},
        {QStringLiteral("demo-one-on-one"), QStringLiteral("1:1 with Mira"), 960, 30,
         QColor::fromRgbF(0.45f, 0.65f, 0.4f, 1.0f), false},
    };
    return events;
}

} // namespace hourlet::sources
