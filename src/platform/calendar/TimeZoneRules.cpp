#include "platform/calendar/TimeZoneRules.h"

#include <QDate>

#include <algorithm>
#include <limits>

namespace hourlet::platform::calendar {

namespace {

// libical lists a zone's changes up to five years past the latest year asked for, and never past
// this year.
constexpr int lastYearListed = 2582;

int countOf(const short* values, int size)
{
    int count = 0;
    while (count < size && values[count] != ICAL_RECURRENCE_ARRAY_MAX)
        ++count;
    return count;
}

constexpr qint64 mostSteps = std::numeric_limits<qint64>::max() / 4;

qint64 saturatingProduct(qint64 a, qint64 b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > mostSteps / b ? mostSteps : a * b;
}

// At least the steps libical takes for one rule from start: every period of the rule up to the
// last year listed (libical visits each, also those no BY part lets through), or every
// instance when the BY parts give more than one a period.
qint64 ruleSteps(const icalrecurrencetype& rule, const icaltimetype& start)
{
    if (start.year <= 0 || start.year > lastYearListed)
        return 1;
    icaltimetype end = icaltime_null_time();
    end.year = lastYearListed;
    end.month = 12;
    end.day = 31;
    end.hour = 23;
    if (!icaltime_is_null_time(rule.until) && icaltime_compare(rule.until, end) < 0)
        end = rule.until;
    const QDate first(start.year, std::clamp(start.month, 1, 12), 1);
    const QDate last(std::max(end.year, start.year), std::clamp(end.month, 1, 12), 1);
    const qint64 days = std::max<qint64>(1, first.daysTo(last) + 31);
    const qint64 months = std::max<qint64>(1, qint64(last.year() - first.year()) * 12 + last.month() - first.month() + 1);
    const qint64 years = std::max<qint64>(1, last.year() - first.year() + 1);
    const qint64 interval = std::max<qint64>(1, rule.interval);
    qint64 periods = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: periods = saturatingProduct(days, 86400); break;
    case ICAL_MINUTELY_RECURRENCE: periods = saturatingProduct(days, 1440); break;
    case ICAL_HOURLY_RECURRENCE: periods = saturatingProduct(days, 24); break;
    case ICAL_DAILY_RECURRENCE: periods = days; break;
    case ICAL_WEEKLY_RECURRENCE: periods = days / 7 + 1; break;
    case ICAL_MONTHLY_RECURRENCE: periods = months; break;
    case ICAL_YEARLY_RECURRENCE: periods = years; break;
    default: return 1;
    }
    periods = periods / interval + 1;
    // The instances one period may give: each BY part multiplies them at most by its length (a
    // weekday by the weeks of a month or a year).
    qint64 perPeriod = 1;
    for (const int count : {countOf(rule.by_month, ICAL_BY_MONTH_SIZE), countOf(rule.by_hour, ICAL_BY_HOUR_SIZE),
                            countOf(rule.by_minute, ICAL_BY_MINUTE_SIZE), countOf(rule.by_second, ICAL_BY_SECOND_SIZE),
                            countOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE),
                            countOf(rule.by_year_day, ICAL_BY_YEARDAY_SIZE),
                            countOf(rule.by_week_no, ICAL_BY_WEEKNO_SIZE)})
        perPeriod = saturatingProduct(perPeriod, std::max(1, count));
    // A weekday with a place (-1SU) is one day; without, as many as the period has weeks.
    const bool wholeYear = rule.freq == ICAL_YEARLY_RECURRENCE && countOf(rule.by_month, ICAL_BY_MONTH_SIZE) == 0;
    const qint64 weeks = rule.freq == ICAL_YEARLY_RECURRENCE ? (wholeYear ? 53 : 5)
                         : rule.freq == ICAL_MONTHLY_RECURRENCE ? 5
                                                                 : 1;
    qint64 weekdayDays = 0;
    for (int index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index)
        weekdayDays += icalrecurrencetype_day_position(rule.by_day[index]) != 0 ? 1 : weeks;
    perPeriod = saturatingProduct(perPeriod, std::max<qint64>(1, weekdayDays));
    return saturatingProduct(periods, perPeriod);
}

bool observancesFit(icalcomponent* zone, ExpansionBudget& budget)
{
    for (icalcomponent* observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
         observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(observance);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        icalproperty* startProperty = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
        const icaltimetype start = startProperty ? icalproperty_get_dtstart(startProperty) : icaltime_null_time();
        qint64 steps = 1;
        for (icalproperty* property = icalcomponent_get_first_property(observance, ICAL_ANY_PROPERTY); property;
             property = icalcomponent_get_next_property(observance, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind propertyKind = icalproperty_isa(property);
            if (propertyKind == ICAL_RDATE_PROPERTY)
                ++steps;
            else if (propertyKind == ICAL_RRULE_PROPERTY && !icaltime_is_null_time(start))
                steps = std::min(steps + ruleSteps(icalproperty_get_rrule(property), start), mostSteps);
        }
        if (!budget.spend(steps))
            return false;
    }
    return true;
}

} // namespace

bool zoneRulesFit(icalcomponent* root, ExpansionBudget& budget)
{
    if (!root)
        return true;
    auto zonesOf = [&budget](icalcomponent* vcalendar) {
        for (icalcomponent* zone = icalcomponent_get_first_component(vcalendar, ICAL_VTIMEZONE_COMPONENT); zone;
             zone = icalcomponent_get_next_component(vcalendar, ICAL_VTIMEZONE_COMPONENT)) {
            if (!observancesFit(zone, budget))
                return false;
        }
        return true;
    };
    if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT)
        return zonesOf(root);
    for (icalcomponent* vcalendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); vcalendar;
         vcalendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
        if (!zonesOf(vcalendar))
            return false;
    }
    return true;
}

} // namespace hourlet::platform::calendar
