#include "platform/calendar/ICalendarReader.h"

#include "platform/calendar/CalendarLog.h"
#include "platform/calendar/LibicalLock.h"
#include "platform/calendar/OccurrenceIndex.h"
#include "platform/calendar/RecurrenceSet.h"
#include "platform/calendar/TimeScale.h"
#include "platform/calendar/TimeZoneRules.h"

#include <QHash>
#include <QMultiHash>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace hourlet::platform::calendar {

namespace {

// A VEVENT, the VCALENDAR that holds its time-zone definitions (none for a bare VEVENT) and the
// zone that calendar names for floating times (X-WR-TIMEZONE).
struct EventComponent {
    icalcomponent* event;
    icalcomponent* vcalendar;
    icaltimezone* calendarZone;
};

// A named zone: among the file's VTIMEZONEs, then the system's zones, then as a Windows name.
icaltimezone* namedZone(const char* tzid, icalcomponent* vcalendar)
{
    if (!tzid || !*tzid)
        return nullptr;
    LibicalLock lock;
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

// The zone a property's time is written in: UTC for "Z" times, else its TZID. A time without
// either is floating, unless the calendar names a zone for its floating times. An unknown TZID
// reads as floating.
icaltimezone* zoneOf(icalproperty* property, const icaltimetype& time, const EventComponent& component)
{
    if (time.is_date)
        return nullptr;
    if (icaltime_is_utc(time))
        return icaltimezone_get_utc_timezone();
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!parameter)
        return component.calendarZone;
    return namedZone(icalparameter_get_tzid(parameter), component.vcalendar);
}

WrittenTime writtenTime(icalproperty* property, icaltimetype time, const EventComponent& component)
{
    icaltimezone* zone = zoneOf(property, time, component);
    time.zone = zone;
    return {time, zone};
}

std::optional<WrittenTime> propertyTime(const EventComponent& component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component.event, kind);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalvalue_get_datetimedate(icalproperty_get_value(property));
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    return writtenTime(property, time, component);
}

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
    if (const std::optional<WrittenTime> end = propertyTime(component, ICAL_DTEND_PROPERTY)) {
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

bool isCancelled(icalcomponent* event)
{
    return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

icalproperty* recurrenceID(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
}

// The override changes this occurrence and all later ones (RANGE=THISANDFUTURE).
bool changesLaterOnes(icalproperty* recurrenceIDProperty)
{
    icalparameter* range = icalproperty_get_first_parameter(recurrenceIDProperty, ICAL_RANGE_PARAMETER);
    return range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

EventVersion versionOf(icalcomponent* event)
{
    EventVersion version{icalcomponent_get_sequence(event), 0};
    if (icalproperty* stamp = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY)) {
        const icaltimetype time = icalproperty_get_dtstamp(stamp);
        if (!icaltime_is_null_time(time))
            version.stamp = wallSeconds(time).value_or(0);
    }
    return version;
}

// The zone X-WR-TIMEZONE names, as calendar services write it for a calendar's floating times.
icaltimezone* calendarZone(icalcomponent* vcalendar)
{
    for (icalproperty* property = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); property;
         property = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(property);
        if (name && qstricmp(name, "X-WR-TIMEZONE") == 0)
            return namedZone(icalproperty_get_x(property), vcalendar);
    }
    return nullptr;
}

std::vector<EventComponent> eventComponents(icalcomponent* root)
{
    std::vector<EventComponent> result;
    auto collect = [&result](icalcomponent* vcalendar) {
        icaltimezone* zone = calendarZone(vcalendar);
        for (icalcomponent* event = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
             event; event = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
            result.push_back({event, vcalendar, zone});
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
        result.push_back({root, nullptr, nullptr});
        break;
    default:
        break;
    }
    return result;
}

// Of several versions of one event (the same UID, and for a changed occurrence the same
// RECURRENCE-ID) only those with the highest SEQUENCE count, and of those the latest DTSTAMP.
// Versions equal in both all stay.
std::vector<EventComponent> newestVersions(std::vector<EventComponent> components)
{
    if (components.size() < 2)
        return components; // most files hold one event
    // Keys only compared, so kept in the bytes libical has them in.
    std::vector<QByteArray> keys(components.size());
    std::vector<EventVersion> versions(components.size());
    QHash<QByteArray, EventVersion> highest;
    highest.reserve(qsizetype(components.size()));
    for (size_t index = 0; index < components.size(); ++index) {
        icalcomponent* event = components[index].event;
        const char* uid = icalcomponent_get_uid(event);
        if (!uid || !*uid)
            continue;
        QByteArray key(uid);
        if (icalproperty* property = recurrenceID(event)) {
            const WrittenTime time = writtenTime(property, icalproperty_get_recurrenceid(property), components[index]);
            key += '\n' + QByteArray::number(wallSeconds(time.wall).value_or(0)) + '\n'
                   + QByteArray::number(quintptr(time.zone));
        }
        versions[index] = versionOf(event);
        const auto known = highest.find(key);
        if (known == highest.end())
            highest.insert(key, versions[index]);
        else
            *known = std::max(*known, versions[index]);
        keys[index] = std::move(key);
    }
    std::vector<EventComponent> result;
    for (size_t index = 0; index < components.size(); ++index) {
        if (keys[index].isEmpty() || versions[index] == highest.value(keys[index]))
            result.push_back(components[index]);
    }
    return result;
}

// The text libical gets: NUL bytes (which would end it early) taken out, and content lines too
// long to parse in reasonable time dropped. Each change is logged as from source. Text that
// needs neither, as nearly all does, is passed on as it is.
QByteArray cleanText(QByteArray text, const std::function<QString()>& source)
{
    if (text.contains('\0')) {
        text.replace(QByteArray(1, '\0'), QByteArray());
        qCWarning(lcCalendar, "%s: read past NUL bytes", qUtf8Printable(source()));
    }
    if (text.size() <= ICalendarReader::maximumLineLength)
        return text; // no line in it can be too long
    QByteArray result;
    result.reserve(text.size());
    qsizetype logicalStart = 0;
    qsizetype dropped = 0;
    auto endLogicalLine = [&] {
        if (result.size() - logicalStart > ICalendarReader::maximumLineLength) {
            ++dropped;
            result.truncate(logicalStart);
        }
        logicalStart = result.size();
    };
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = text.indexOf('\n', position);
        end = end < 0 ? text.size() : end + 1;
        const char first = text.at(position);
        // A line that starts with a space or tab continues the one before it.
        if (first != ' ' && first != '\t')
            endLogicalLine();
        result.append(text.constData() + position, end - position);
        position = end;
    }
    endLogicalLine();
    if (dropped > 0)
        qCWarning(lcCalendar, "%s: dropped %lld content lines longer than %lld bytes", qUtf8Printable(source()),
                  qint64(dropped), qint64(ICalendarReader::maximumLineLength));
    return result;
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};

// Drops all but the time-zone definitions, which recurring events keep using after the read:
// the rest of a large calendar's tree would otherwise stay in memory with them.
void keepOnlyTimeZones(icalcomponent* root)
{
    auto prune = [](icalcomponent* vcalendar) {
        std::vector<icalcomponent*> dropped;
        for (icalcomponent* child = icalcomponent_get_first_component(vcalendar, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(vcalendar, ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(child) != ICAL_VTIMEZONE_COMPONENT)
                dropped.push_back(child);
        }
        for (icalcomponent* child : dropped) {
            icalcomponent_remove_component(vcalendar, child);
            icalcomponent_free(child);
        }
    };
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        prune(root);
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* vcalendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
             vcalendar; vcalendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            prune(vcalendar);
    }
}

} // namespace

ICalendarReader::ICalendarReader(QString calendarIdentifier, QString fallbackUID)
    : m_calendarIdentifier(std::move(calendarIdentifier)), m_fallbackUID(std::move(fallbackUID))
{
}

std::vector<EventSeries> ICalendarReader::read(const QByteArray& text) const
{
    fillLibicalZoneList();
    const QByteArray clean =
        cleanText(text, [this] { return m_calendarIdentifier + QLatin1Char('/') + m_fallbackUID; });
    std::shared_ptr<icalcomponent> root(icalparser_parse_string(clean.constData()), ComponentDeleter());
    if (!root)
        return {};
    // The time zones' rules are bounded like the recurring events' rules are.
    ExpansionBudget zoneBudget(nullptr, OccurrenceIndex::fileBudgetSteps);
    if (!zoneRulesFit(root.get(), zoneBudget)) {
        qCWarning(lcCalendar, "%s/%s: skipped, its time zones change the clock too often to be worked out",
                  qUtf8Printable(m_calendarIdentifier), qUtf8Printable(m_fallbackUID));
        return {};
    }
    const std::vector<EventComponent> components = newestVersions(eventComponents(root.get()));

    QMultiHash<QString, EventComponent> overridesByUID;
    // The newest version of each event among its parts in this file.
    QHash<QString, EventVersion> versionByUID;
    for (const EventComponent& component : components) {
        const QString uid = uidOf(component.event);
        if (recurrenceID(component.event))
            overridesByUID.insert(uid, component);
        if (!uid.isEmpty()) {
            EventVersion& version = versionByUID[uid];
            version = std::max(version, versionOf(component.event));
        }
    }

    std::vector<EventSeries> result;
    int unnamed = 0;
    for (const EventComponent& component : components) {
        icalcomponent* event = component.event;
        // A cancelled event, or a cancelled single occurrence, is not shown; a cancelled
        // occurrence still takes its place out of the series (below, by its RECURRENCE-ID).
        if (isCancelled(event))
            continue;
        const std::optional<WrittenTime> start = propertyTime(component, ICAL_DTSTART_PROPERTY);
        if (!start)
            continue;
        const TimeScale scale(*start);
        const std::optional<qint64> startSeconds = scale.seconds(*start);
        if (!startSeconds)
            continue;

        QString uid = uidOf(event);
        if (uid.isEmpty()) {
            uid = unnamed == 0 ? m_fallbackUID : m_fallbackUID + QLatin1Char('#') + QString::number(unnamed);
            ++unnamed;
        }
        EventSeries series;
        series.eventIdentifier = m_calendarIdentifier + QLatin1Char(':') + uid;
        series.version = versionByUID.value(uid);
        series.title = titleOf(event);
        series.base = scale.base();
        series.duration = eventDuration(component, scale, *startSeconds);

        if (recurrenceID(event)) {
            series.starts = {*startSeconds};
            result.push_back(std::move(series));
            continue;
        }

        Exclusions exclusions;
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
             property; property = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
            exclusions.add(scale, writtenTime(property, icalproperty_get_exdate(property), component));
        for (const EventComponent& changed : overridesByUID.values(uid)) {
            icalproperty* property = recurrenceID(changed.event);
            exclusions.add(scale, writtenTime(property, icalproperty_get_recurrenceid(property), changed));
        }

        std::vector<qint64> starts;
        // Starts the rules do not repeat: the fixed ones and those of RDATE periods.
        std::vector<qint64> ruleSkips;
        auto addStart = [&](const WrittenTime& time) {
            const std::optional<qint64> seconds = scale.seconds(time);
            if (seconds && !exclusions.excludes(time.wall, *seconds))
                starts.push_back(*seconds);
        };
        addStart(*start);
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); property;
             property = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype date = icalproperty_get_rdate(property);
            if (!icaltime_is_null_time(date.time)) {
                addStart(writtenTime(property, date.time, component));
                continue;
            }
            if (icaltime_is_null_time(date.period.start))
                continue;
            // A period is an occurrence with its own end.
            const WrittenTime periodStart = writtenTime(property, date.period.start, component);
            const std::optional<qint64> seconds = scale.seconds(periodStart);
            if (!seconds || exclusions.excludes(periodStart.wall, *seconds))
                continue;
            std::optional<qint64> end;
            if (!icaltime_is_null_time(date.period.end))
                end = scale.seconds(writtenTime(property, date.period.end, component));
            else
                end = *seconds + durationSeconds(date.period.duration);
            ruleSkips.push_back(*seconds);
            EventSeries period = series;
            period.starts = {*seconds};
            period.duration = std::max<qint64>(0, end.value_or(*seconds) - *seconds);
            result.push_back(std::move(period));
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        ruleSkips.insert(ruleSkips.end(), starts.begin(), starts.end());
        std::sort(ruleSkips.begin(), ruleSkips.end());

        std::vector<icalrecurrencetype> rules;
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); property;
             property = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(property);
            rule.rscale = nullptr; // points into the event, which is not kept
            if (rule.freq != ICAL_NO_RECURRENCE)
                rules.push_back(rule);
        }
        if (!rules.empty())
            series.recurrence = std::make_shared<const RecurrenceSet>(root, *start, scale, std::move(rules),
                                                                      std::move(exclusions), std::move(ruleSkips));
        series.starts = std::move(starts);

        // Overrides of this and all later occurrences split the series: from each one on, the
        // occurrences move as it moved its own and take its length and title.
        struct LaterPart {
            qint64 from;
            qint64 shift;
            qint64 duration;
            std::optional<QString> title;
        };
        std::vector<LaterPart> parts;
        for (const EventComponent& changed : overridesByUID.values(uid)) {
            icalproperty* property = recurrenceID(changed.event);
            if (!changesLaterOnes(property) || isCancelled(changed.event))
                continue;
            const std::optional<qint64> from =
                scale.seconds(writtenTime(property, icalproperty_get_recurrenceid(property), changed));
            const std::optional<WrittenTime> changedStart = propertyTime(changed, ICAL_DTSTART_PROPERTY);
            const std::optional<qint64> movedTo = changedStart ? scale.seconds(*changedStart) : std::nullopt;
            if (!from || !movedTo)
                continue;
            std::optional<QString> title = titleOf(changed.event);
            parts.push_back({*from, *movedTo - *from, eventDuration(changed, scale, *movedTo),
                             title ? title : series.title});
        }
        std::sort(parts.begin(), parts.end(), [](const LaterPart& a, const LaterPart& b) { return a.from < b.from; });
        for (size_t index = 0; index < parts.size(); ++index) {
            const qint64 partFrom = parts[index].from;
            const qint64 partTo =
                index + 1 < parts.size() ? parts[index + 1].from : std::numeric_limits<qint64>::max() / 4;
            EventSeries later = series;
            later.title = parts[index].title;
            later.duration = parts[index].duration;
            later.starts.clear();
            for (const qint64 fixed : series.starts) {
                if (fixed >= partFrom && fixed < partTo)
                    later.starts.push_back(fixed + parts[index].shift);
            }
            if (series.recurrence)
                later.recurrence = series.recurrence->part(partFrom, partTo, parts[index].shift);
            result.push_back(std::move(later));
        }
        if (!parts.empty()) {
            const qint64 firstChanged = parts.front().from;
            std::erase_if(series.starts, [firstChanged](qint64 fixed) { return fixed >= firstChanged; });
            if (series.recurrence)
                series.recurrence = series.recurrence->part(std::numeric_limits<qint64>::min() / 4, firstChanged, 0);
        }
        if (!series.starts.empty() || series.recurrence)
            result.push_back(std::move(series));
    }
    keepOnlyTimeZones(root.get());
    return result;
}

} // namespace hourlet::platform::calendar
