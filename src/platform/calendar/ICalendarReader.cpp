#include "platform/calendar/ICalendarReader.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

namespace hourlet::platform::calendar {

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct IteratorDeleter {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorDeleter>;

// A VEVENT and the VCALENDAR that holds its time-zone definitions (none for a bare VEVENT).
struct EventComponent {
    icalcomponent* event;
    icalcomponent* vcalendar;
};

// A time as written (wall clock) and the zone it is written in: UTC, a named zone, or none
// for floating times and dates.
struct WrittenTime {
    icaltimetype wall;
    icaltimezone* zone;
};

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

// The zone a property's time is written in: UTC for "Z" times, else its TZID looked up among
// the file's VTIMEZONEs and then the system's zones. An unknown TZID reads as floating.
icaltimezone* zoneOf(icalproperty* property, const icaltimetype& time, icalcomponent* vcalendar)
{
    if (time.is_date)
        return nullptr;
    if (icaltime_is_utc(time))
        return icaltimezone_get_utc_timezone();
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid || !*tzid)
        return nullptr;
    icaltimezone* zone = vcalendar ? icalcomponent_get_timezone(vcalendar, tzid) : nullptr;
    if (!zone)
        zone = icaltimezone_get_builtin_timezone(tzid);
    if (!zone)
        zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    if (!zone) {
        // Windows zone names, as some mail programs write them without a VTIMEZONE.
        const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(QByteArray(tzid));
        if (!iana.isEmpty())
            zone = icaltimezone_get_builtin_timezone(iana.constData());
    }
    return zone;
}

WrittenTime writtenTime(icalproperty* property, icaltimetype time, icalcomponent* vcalendar)
{
    icaltimezone* zone = zoneOf(property, time, vcalendar);
    time.zone = zone;
    return {time, zone};
}

std::optional<WrittenTime> propertyTime(icalcomponent* event, icalproperty_kind kind,
                                        icalcomponent* vcalendar)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetimedate(icalproperty_get_value(property));
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    return writtenTime(property, time, vcalendar);
}

// Measures every time of one event in the seconds of the base its start sets.
class TimeScale {
public:
    explicit TimeScale(const WrittenTime& start)
        : m_zone(start.zone),
          m_base(start.wall.is_date ? TimeBase::Date
                                    : (start.zone ? TimeBase::Absolute : TimeBase::Floating))
    {
    }

    TimeBase base() const { return m_base; }

    std::optional<qint64> seconds(WrittenTime time) const
    {
        if (m_base != TimeBase::Absolute || time.wall.is_date)
            return wallSeconds(time.wall);
        // A floating time in an event with a zone means that zone.
        if (!time.zone)
            time.wall.zone = m_zone;
        return wallSeconds(icaltime_convert_to_zone(time.wall, icaltimezone_get_utc_timezone()));
    }

private:
    icaltimezone* m_zone;
    TimeBase m_base;
};

// The occurrences a master event leaves out: by exact time, or by day for date exceptions.
struct Exclusions {
    std::unordered_set<qint64> times;
    QSet<QDate> days;

    void add(const TimeScale& scale, const WrittenTime& time)
    {
        if (time.wall.is_date && scale.base() != TimeBase::Date) {
            days.insert(wallDate(time.wall));
        } else if (const std::optional<qint64> seconds = scale.seconds(time)) {
            times.insert(*seconds);
        }
    }

    bool excludes(const WrittenTime& time, qint64 seconds) const
    {
        return times.count(seconds) > 0 || days.contains(wallDate(time.wall));
    }
};

qint64 durationSeconds(const icaldurationtype& duration)
{
    return qint64(icaldurationtype_as_int(duration));
}

// The length of each occurrence in the base's seconds: from DTEND, else DURATION, else a day
// for dates and nothing for times.
qint64 eventDuration(const EventComponent& component, const TimeScale& scale, qint64 start)
{
    constexpr qint64 day = 86400;
    qint64 duration = scale.base() == TimeBase::Date ? day : 0;
    if (const std::optional<WrittenTime> end = propertyTime(component.event, ICAL_DTEND_PROPERTY,
                                                            component.vcalendar)) {
        if (const std::optional<qint64> endSeconds = scale.seconds(*end))
            duration = *endSeconds - start;
    } else if (icalproperty* property = icalcomponent_get_first_property(component.event,
                                                                          ICAL_DURATION_PROPERTY)) {
        duration = durationSeconds(icalproperty_get_duration(property));
    }
    if (scale.base() == TimeBase::Date)
        return std::max(day, duration / day * day);
    return std::max<qint64>(0, duration);
}

QString uidOf(icalcomponent* event)
{
    const char* uid = icalcomponent_get_uid(event);
    return uid ? QString::fromUtf8(uid) : QString();
}

std::optional<QString> titleOf(icalcomponent* event)
{
    const char* summary = icalcomponent_get_summary(event);
    if (!summary || !*summary)
        return std::nullopt;
    return QString::fromUtf8(summary);
}

std::vector<EventComponent> eventComponents(icalcomponent* root)
{
    std::vector<EventComponent> result;
    auto collect = [&result](icalcomponent* vcalendar) {
        for (icalcomponent* event = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
             event; event = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
            result.push_back({event, vcalendar});
    };
    switch (icalcomponent_isa(root)) {
    case ICAL_VCALENDAR_COMPONENT:
        collect(root);
        break;
    case ICAL_XROOT_COMPONENT:
        for (icalcomponent* vcalendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
             vcalendar; vcalendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            collect(vcalendar);
        break;
    case ICAL_VEVENT_COMPONENT:
        result.push_back({root, nullptr});
        break;
    default:
        break;
    }
    return result;
}

bool isOverride(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Expands the occurrences of one master event.
class Expansion {
public:
    Expansion(const TimeScale& scale, const Exclusions& exclusions, qint64 horizon)
        : m_scale(scale), m_exclusions(exclusions), m_horizon(horizon)
    {
    }

    bool full() const { return m_starts.size() >= size_t(ICalendarReader::maximumOccurrences); }

    // Adds one occurrence; false once past the horizon.
    bool add(const WrittenTime& time)
    {
        const std::optional<qint64> wall = wallSeconds(time.wall);
        if (!wall || *wall > m_horizon)
            return false;
        const std::optional<qint64> seconds = m_scale.seconds(time);
        if (seconds && !m_exclusions.excludes(time, *seconds))
            m_starts.push_back(*seconds);
        return true;
    }

    void addRule(const icalrecurrencetype& rule, const WrittenTime& start)
    {
        IteratorPtr iterator(icalrecur_iterator_new(rule, start.wall));
        if (!iterator)
            return;
        for (icaltimetype next = icalrecur_iterator_next(iterator.get());
             !icaltime_is_null_time(next) && !full();
             next = icalrecur_iterator_next(iterator.get())) {
            next.zone = start.zone;
            if (!add({next, start.zone}))
                break;
        }
    }

    std::vector<qint64> takeStarts()
    {
        std::sort(m_starts.begin(), m_starts.end());
        m_starts.erase(std::unique(m_starts.begin(), m_starts.end()), m_starts.end());
        return std::move(m_starts);
    }

private:
    const TimeScale& m_scale;
    const Exclusions& m_exclusions;
    qint64 m_horizon;
    std::vector<qint64> m_starts;
};

} // namespace

ICalendarReader::ICalendarReader(QString calendarIdentifier, QString fallbackUID, QDateTime horizon)
    : m_calendarIdentifier(std::move(calendarIdentifier)),
      m_fallbackUID(std::move(fallbackUID)),
      m_horizon(std::move(horizon))
{
}

std::vector<EventSeries> ICalendarReader::read(const QByteArray& text) const
{
    ComponentPtr root(icalparser_parse_string(text.constData()));
    if (!root)
        return {};
    const std::vector<EventComponent> components = eventComponents(root.get());
    const qint64 horizon = QDateTime(m_horizon.toUTC().date(), m_horizon.toUTC().time(), Qt::UTC)
                               .toSecsSinceEpoch();

    QMultiHash<QString, EventComponent> overridesByUID;
    for (const EventComponent& component : components) {
        if (isOverride(component.event))
            overridesByUID.insert(uidOf(component.event), component);
    }

    std::vector<EventSeries> result;
    int unnamed = 0;
    for (const EventComponent& component : components) {
        const std::optional<WrittenTime> start = propertyTime(component.event, ICAL_DTSTART_PROPERTY,
                                                              component.vcalendar);
        if (!start)
            continue;
        const TimeScale scale(*start);
        const std::optional<qint64> startSeconds = scale.seconds(*start);
        if (!startSeconds)
            continue;

        QString uid = uidOf(component.event);
        if (uid.isEmpty()) {
            uid = unnamed == 0 ? m_fallbackUID : m_fallbackUID + QLatin1Char('#') + QString::number(unnamed);
            ++unnamed;
        }
        EventSeries series;
        series.eventIdentifier = m_calendarIdentifier + QLatin1Char(':') + uid;
        series.title = titleOf(component.event);
        series.base = scale.base();
        series.duration = eventDuration(component, scale, *startSeconds);

        if (isOverride(component.event)) {
            series.starts = {*startSeconds};
            result.push_back(std::move(series));
            continue;
        }

        Exclusions exclusions;
        icalcomponent* event = component.event;
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
             property; property = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
            exclusions.add(scale, writtenTime(property, icalproperty_get_exdate(property), component.vcalendar));
        for (const EventComponent& changed : overridesByUID.values(uid)) {
            icalproperty* property = icalcomponent_get_first_property(changed.event, ICAL_RECURRENCEID_PROPERTY);
            exclusions.add(scale, writtenTime(property, icalproperty_get_recurrenceid(property), changed.vcalendar));
        }

        Expansion expansion(scale, exclusions, horizon);
        expansion.add(*start);
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
             property; property = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
            expansion.addRule(icalproperty_get_rrule(property), *start);
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
             property && !expansion.full(); property = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype date = icalproperty_get_rdate(property);
            const icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
            if (!icaltime_is_null_time(time))
                expansion.add(writtenTime(property, time, component.vcalendar));
        }
        series.starts = expansion.takeStarts();
        if (!series.starts.empty())
            result.push_back(std::move(series));
    }
    return result;
}

} // namespace hourlet::platform::calendar
