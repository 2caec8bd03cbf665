#include "platform/calendar/RecurrenceSet.h"

#include "platform/calendar/LibicalLock.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>

namespace hourlet::platform::calendar {

namespace {

constexpr qint64 minute = 60;
constexpr qint64 hour = 3600;
constexpr qint64 day = 86400;
// The Julian day of 1970-01-01, from which days are counted here.
constexpr qint64 julianDayOf1970 = 2440588;

// Zoned wall clocks differ from UTC by less than this, so a wall window widened by it holds
// every occurrence of an absolute window.
constexpr qint64 zoneSlack = 26 * hour;

struct IteratorDeleter {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorDeleter>;

// The length of one period of the rule, for rules whose periods are fixed lengths of wall clock.
std::optional<qint64> periodSeconds(const icalrecurrencetype& rule)
{
    const qint64 interval = std::max<qint64>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: return interval;
    case ICAL_MINUTELY_RECURRENCE: return interval * minute;
    case ICAL_HOURLY_RECURRENCE: return interval * hour;
    case ICAL_DAILY_RECURRENCE: return interval * day;
    case ICAL_WEEKLY_RECURRENCE: return interval * 7 * day;
    default: return std::nullopt;
    }
}

// How much wall clock one call into libical may cover: each candidate costs about two
// microseconds there, whether it matches or not.
qint64 stretchSeconds(const icalrecurrencetype& rule, qint64 period)
{
    qint64 stretch = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: stretch = 10 * minute; break;
    case ICAL_MINUTELY_RECURRENCE: stretch = 6 * hour; break;
    case ICAL_HOURLY_RECURRENCE: stretch = 30 * day; break;
    case ICAL_DAILY_RECURRENCE: stretch = 366 * day; break;
    default: stretch = 5 * 366 * day; break;
    }
    return std::max(stretch, 2 * period);
}

// The later of the rule's own UNTIL and the wall clock limit.
icaltimetype boundedUntil(const icaltimetype& until, const icaltimetype& limit)
{
    if (!icaltime_is_null_time(until) && icaltime_compare(until, limit) < 0)
        return until;
    return limit;
}

bool isEmpty(const short* values)
{
    return values[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

// Monday 1 to Sunday 7 of a day counted from 1970-01-01, a Thursday.
int weekdayOfDay(qint64 day)
{
    return int(((day + 3) % 7 + 7) % 7) + 1;
}

// Monday 1 to Sunday 7 of libical's weekday (Sunday 1 to Saturday 7).
int weekdayOfIcal(int weekday)
{
    return weekday == ICAL_SUNDAY_WEEKDAY ? 7 : weekday - 1;
}

qint64 floorDivide(qint64 value, qint64 divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// A rule whose month days no month of it has (February 30th): libical would search some
// eighteen thousand years for one inside a single call before it gave up.
bool neverMatches(const icalrecurrencetype& rule)
{
    if (isEmpty(rule.by_month_day))
        return false;
    static constexpr int longestMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int longest = 0;
    if (isEmpty(rule.by_month)) {
        longest = 31;
    } else {
        for (int index = 0; index < ICAL_BY_MONTH_SIZE && rule.by_month[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
            const int month = icalrecurrencetype_month_month(rule.by_month[index]);
            if (month >= 1 && month <= 12)
                longest = std::max(longest, longestMonth[month - 1]);
        }
    }
    for (int index = 0; index < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[index] != ICAL_RECURRENCE_ARRAY_MAX;
         ++index) {
        if (std::abs(rule.by_month_day[index]) <= longest)
            return false;
    }
    return true;
}

// A monthly or yearly rule that libical can begin at a later day than its start: not counted,
// and with no parts that set the time of day.
bool canStartLate(const icalrecurrencetype& rule)
{
    return (rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE) && rule.count == 0
           && isEmpty(rule.by_hour) && isEmpty(rule.by_minute) && isEmpty(rule.by_second);
}

// The values of one BY part, or nothing when the rule has none.
std::vector<int> partValues(const short* values, int size)
{
    std::vector<int> result;
    for (int index = 0; index < size && values[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index)
        result.push_back(values[index]);
    return result;
}

bool has(const std::vector<int>& values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// value (1-based) counted from the front or, as a negative number, from the back of length.
bool matchesPosition(const std::vector<int>& positions, int value, int length)
{
    return has(positions, value) || has(positions, value - length - 1);
}

// The values 0 to count - 1 that the part allows (all when it is empty), sorted.
std::vector<int> allowed(const std::vector<int>& part, int count)
{
    std::vector<int> result;
    for (int value = 0; value < count; ++value) {
        if (part.empty() || has(part, value))
            result.push_back(value);
    }
    return result;
}

// A counted walk notes its count every this many days (or stretches), and at the window it was
// asked for; a rule keeps at most so many notes.
constexpr qint64 noteEveryDays = 128;
constexpr qint64 noteEveryOccurrences = 32;
constexpr size_t maximumNotes = 4096;

// A monthly or yearly rule that libical can go on with from a later day: with no parts that set
// the time of day, every instance has the start's time of day.
bool canResume(const icalrecurrencetype& rule)
{
    return (rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE) && isEmpty(rule.by_hour)
           && isEmpty(rule.by_minute) && isEmpty(rule.by_second);
}

} // namespace

std::optional<RecurrenceSet::CountNotes::Note> RecurrenceSet::CountNotes::before(size_t rule, qint64 wall) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto notes = m_notes.find(rule);
    if (notes == m_notes.end())
        return std::nullopt;
    auto note = notes->second.upper_bound(wall);
    if (note == notes->second.begin())
        return std::nullopt;
    --note;
    return Note{note->first, note->second};
}

void RecurrenceSet::CountNotes::add(size_t rule, qint64 wall, qint64 seen)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    std::map<qint64, qint64>& notes = m_notes[rule];
    if (notes.size() < maximumNotes)
        notes.emplace(wall, seen);
}

void Exclusions::add(const TimeScale& scale, const WrittenTime& time)
{
    if (time.wall.is_date && scale.base() != TimeBase::Date) {
        days.insert(wallDate(time.wall));
    } else if (const std::optional<qint64> seconds = scale.seconds(time)) {
        times.insert(*seconds);
    }
}

bool Exclusions::excludes(const icaltimetype& wall, qint64 seconds) const
{
    return times.count(seconds) > 0 || (!days.isEmpty() && days.contains(wallDate(wall)));
}

RecurrenceSet::RecurrenceSet(std::shared_ptr<icalcomponent> root, const WrittenTime& start,
                             const TimeScale& scale, std::vector<icalrecurrencetype> rules,
                             Exclusions exclusions, std::vector<qint64> fixedStarts)
    : m_root(std::move(root)),
      m_start(start),
      m_scale(scale),
      m_startWall(wallSeconds(start.wall).value_or(0)),
      m_rules(std::move(rules)),
      m_exclusions(std::move(exclusions)),
      m_fixedStarts(std::move(fixedStarts))
{
}

std::shared_ptr<const RecurrenceSet> RecurrenceSet::part(qint64 from, qint64 to, qint64 shift) const
{
    auto result = std::make_shared<RecurrenceSet>(*this);
    result->m_partFrom = std::max(m_partFrom, from);
    result->m_partTo = std::min(m_partTo, to);
    result->m_shift = shift;
    return result;
}

bool RecurrenceSet::expand(qint64 from, qint64 to, ExpansionBudget& budget, std::vector<qint64>& out) const
{
    const qint64 ownFrom = std::max(from - m_shift, m_partFrom);
    const qint64 ownTo = std::min(to - m_shift, m_partTo);
    if (ownFrom >= ownTo)
        return true;
    const size_t before = out.size();
    bool complete = true;
    for (size_t rule = 0; rule < m_rules.size(); ++rule) {
        if (!expandRule(rule, ownFrom, ownTo, budget, out)) {
            complete = false;
            break;
        }
    }
    // The set is a union: an instant that two rules give, or that one rule gives twice (two wall
    // clocks that a clock change makes one instant), counts once.
    const auto first = out.begin() + std::ptrdiff_t(before);
    std::sort(first, out.end());
    out.erase(std::unique(first, out.end()), out.end());
    if (m_shift != 0) {
        for (auto it = first; it != out.end(); ++it)
            *it += m_shift;
    }
    return complete;
}

bool RecurrenceSet::keep(const icaltimetype& time, qint64 from, qint64 to, std::vector<qint64>& out) const
{
    const std::optional<qint64> seconds = m_scale.seconds({time, m_start.zone});
    if (!seconds || *seconds < from || *seconds >= to || m_exclusions.excludes(time, *seconds))
        return false;
    if (std::binary_search(m_fixedStarts.begin(), m_fixedStarts.end(), *seconds))
        return false;
    out.push_back(*seconds);
    return true;
}

std::optional<bool> RecurrenceSet::expandPlainRule(const icalrecurrencetype& rule, qint64 from, qint64 to,
                                                   ExpansionBudget& budget, std::vector<qint64>& out) const
{
    if (rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE)
        return std::nullopt;
    if (!isEmpty(rule.by_second) || !isEmpty(rule.by_minute) || !isEmpty(rule.by_hour)
        || !isEmpty(rule.by_month_day) || !isEmpty(rule.by_year_day) || !isEmpty(rule.by_week_no)
        || !isEmpty(rule.by_month) || !isEmpty(rule.by_set_pos) || rule.rscale)
        return std::nullopt;
    for (int index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
        if (icalrecurrencetype_day_position(rule.by_day[index]) != 0)
            return std::nullopt;
    }
    const TimeBase base = m_scale.base();
    // UNTIL in the form the start has (UTC for zoned starts): compared without libical.
    const bool hasUntil = !icaltime_is_null_time(rule.until);
    std::optional<qint64> until;
    if (hasUntil) {
        const bool utcUntil = !rule.until.is_date && icaltime_is_utc(rule.until);
        const bool fits = (base == TimeBase::Absolute && utcUntil) || (base == TimeBase::Date && rule.until.is_date)
                          || (base == TimeBase::Floating && !rule.until.is_date && !utcUntil);
        if (!fits)
            return std::nullopt;
        until = wallSeconds(rule.until);
        if (!until)
            return std::nullopt;
    }

    constexpr qint64 daySeconds = 86400;
    const bool absolute = base == TimeBase::Absolute;
    const qint64 wallFrom = absolute ? from - zoneSlack : from;
    const qint64 wallTo = absolute ? to + zoneSlack : to;
    const qint64 interval = std::max<qint64>(1, rule.interval);
    const qint64 startDay = floorDivide(m_startWall, daySeconds);
    const qint64 timeOfDay = m_startWall - startDay * daySeconds;

    // The days of a period, as offsets from its first day, and that first day.
    std::vector<qint64> offsets;
    qint64 periodDays = interval;
    qint64 firstDay = startDay;
    if (rule.freq == ICAL_WEEKLY_RECURRENCE) {
        periodDays = 7 * interval;
        const int weekStart = weekdayOfIcal(rule.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : rule.week_start);
        firstDay = startDay - (weekdayOfDay(startDay) - weekStart + 7) % 7;
        for (int index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
            const int weekday = weekdayOfIcal(icalrecurrencetype_day_day_of_week(rule.by_day[index]));
            offsets.push_back((weekday - weekStart + 7) % 7);
        }
        if (offsets.empty())
            offsets.push_back(startDay - firstDay);
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    } else if (!isEmpty(rule.by_day)) {
        // Every interval-th day on the weekdays listed: the same days each 7 * interval days.
        periodDays = 7 * interval;
        for (qint64 offset = 0; offset < periodDays; offset += interval) {
            const int weekday = weekdayOfDay(startDay + offset);
            for (int index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
                if (weekdayOfIcal(icalrecurrencetype_day_day_of_week(rule.by_day[index])) == weekday) {
                    offsets.push_back(offset);
                    break;
                }
            }
        }
        if (offsets.empty())
            return true;
    } else {
        offsets.push_back(0);
    }
    // Occurrences in the first period before the start do not count.
    const qint64 inFirstPeriod =
        qint64(offsets.end() - std::lower_bound(offsets.begin(), offsets.end(), startDay - firstDay));

    qint64 period = std::max<qint64>(0, floorDivide(floorDivide(wallFrom, daySeconds) - firstDay, periodDays) - 1);
    for (;; ++period) {
        const qint64 periodStart = firstDay + period * periodDays;
        if (periodStart * daySeconds + timeOfDay >= wallTo)
            return true;
        for (size_t index = 0; index < offsets.size(); ++index) {
            const qint64 day = periodStart + offsets[index];
            if (day < startDay)
                continue;
            if (rule.count > 0) {
                const qint64 number = period == 0 ? qint64(index) - (qint64(offsets.size()) - inFirstPeriod)
                                                  : inFirstPeriod + (period - 1) * qint64(offsets.size()) + qint64(index);
                if (number >= rule.count)
                    return true;
            }
            if (!budget.spend())
                return false;
            const qint64 wall = day * daySeconds + timeOfDay;
            if (wall >= wallTo)
                return true;
            const icaltimetype time = wallTime(wall, m_start.wall.is_date != 0, m_start.zone);
            if (until) {
                const std::optional<qint64> compared = absolute ? m_scale.seconds({time, m_start.zone}) : wall;
                if (!compared || *compared > *until)
                    return true;
            }
            if (wall >= wallFrom)
                keep(time, from, to, out);
        }
    }
}

std::optional<bool> RecurrenceSet::expandByDays(size_t ruleIndex, qint64 from, qint64 to,
                                                ExpansionBudget& budget, std::vector<qint64>& out) const
{
    const icalrecurrencetype& rule = m_rules[ruleIndex];
    const icalrecurrencetype_frequency freq = rule.freq;
    const bool subDaily = freq == ICAL_SECONDLY_RECURRENCE || freq == ICAL_MINUTELY_RECURRENCE
                          || freq == ICAL_HOURLY_RECURRENCE;
    // A month's instances are picked among by BYSETPOS as a whole, so a monthly walk goes by
    // whole months.
    const bool monthly = freq == ICAL_MONTHLY_RECURRENCE;
    if (!subDaily && freq != ICAL_DAILY_RECURRENCE && freq != ICAL_WEEKLY_RECURRENCE && !monthly)
        return std::nullopt;
    if (rule.rscale || !isEmpty(rule.by_week_no))
        return std::nullopt;
    if (!subDaily && !isEmpty(rule.by_year_day))
        return std::nullopt;
    if (freq == ICAL_WEEKLY_RECURRENCE && (!isEmpty(rule.by_month_day) || !isEmpty(rule.by_set_pos)))
        return std::nullopt;
    const bool asDate = m_start.wall.is_date != 0;
    if (asDate && (subDaily || !isEmpty(rule.by_hour) || !isEmpty(rule.by_minute) || !isEmpty(rule.by_second)))
        return std::nullopt;
    std::vector<int> weekdays;
    // Monthly rules' weekdays with a place in the month (2TU, -1FR): weekday and place.
    std::vector<std::pair<int, int>> placedWeekdays;
    for (int index = 0; index < ICAL_BY_DAY_SIZE && rule.by_day[index] != ICAL_RECURRENCE_ARRAY_MAX; ++index) {
        const int weekday = weekdayOfIcal(icalrecurrencetype_day_day_of_week(rule.by_day[index]));
        const int place = icalrecurrencetype_day_position(rule.by_day[index]);
        if (place == 0)
            weekdays.push_back(weekday);
        else if (monthly)
            placedWeekdays.emplace_back(weekday, place);
        else
            return std::nullopt;
    }
    const std::vector<int> months = partValues(rule.by_month, ICAL_BY_MONTH_SIZE);
    const std::vector<int> monthDays = partValues(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const std::vector<int> yearDays = partValues(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    const std::vector<int> hoursPart = partValues(rule.by_hour, ICAL_BY_HOUR_SIZE);
    const std::vector<int> minutesPart = partValues(rule.by_minute, ICAL_BY_MINUTE_SIZE);
    const std::vector<int> secondsPart = partValues(rule.by_second, ICAL_BY_SECOND_SIZE);
    const std::vector<int> setPositions = partValues(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    for (const int month : months) {
        if (icalrecurrencetype_month_is_leap(short(month)))
            return std::nullopt;
    }

    const bool absolute = m_scale.base() == TimeBase::Absolute;
    const qint64 wallFrom = absolute ? from - zoneSlack : from;
    const qint64 wallTo = absolute ? to + zoneSlack : to;
    const qint64 interval = std::max<qint64>(1, rule.interval);
    const qint64 startDay = floorDivide(m_startWall, day);
    const qint64 startTime = m_startWall - startDay * day;
    const int startHour = int(startTime / hour);
    const int startMinute = int(startTime / minute % 60);
    const int startSecond = int(startTime % 60);
    const QDate startDate = QDate::fromJulianDay(startDay + julianDayOf1970);
    const qint64 startMonth = qint64(startDate.year()) * 12 + startDate.month() - 1;

    // UNTIL, in the seconds it is compared in: wall clock for dates and floating times, absolute
    // for zoned ones.
    std::optional<qint64> untilWall;
    std::optional<qint64> untilAbsolute;
    if (!icaltime_is_null_time(rule.until)) {
        const std::optional<qint64> wall = wallSeconds(rule.until);
        if (!wall)
            return std::nullopt;
        if (rule.until.is_date) {
            untilWall = *wall + day - 1;
        } else if (absolute) {
            icaltimezone* zone = icaltime_is_utc(rule.until) ? icaltimezone_get_utc_timezone() : m_start.zone;
            untilAbsolute = m_scale.seconds({rule.until, zone});
            if (!untilAbsolute)
                return std::nullopt;
        } else {
            untilWall = *wall;
        }
    }

    // The week a day belongs to, counted in weeks that begin on WKST.
    const int weekStart = weekdayOfIcal(rule.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : rule.week_start);
    auto weekOf = [weekStart](qint64 someDay) {
        return floorDivide(someDay - (weekdayOfDay(someDay) - weekStart + 7) % 7, 7);
    };
    const qint64 startWeek = weekOf(startDay);
    const int startWeekday = weekdayOfDay(startDay);

    auto dayMatches = [&](qint64 someDay) {
        const QDate date = QDate::fromJulianDay(someDay + julianDayOf1970);
        if (!months.empty() && !has(months, date.month()))
            return false;
        if (!monthDays.empty() && !matchesPosition(monthDays, date.day(), date.daysInMonth()))
            return false;
        if (!yearDays.empty() && !matchesPosition(yearDays, date.dayOfYear(), date.daysInYear()))
            return false;
        const int weekday = weekdayOfDay(someDay);
        switch (freq) {
        case ICAL_DAILY_RECURRENCE:
            if (floorDivide(someDay - startDay, interval) * interval != someDay - startDay)
                return false;
            break;
        case ICAL_WEEKLY_RECURRENCE:
            if ((weekOf(someDay) - startWeek) % interval != 0)
                return false;
            return weekdays.empty() ? weekday == startWeekday : has(weekdays, weekday);
        case ICAL_MONTHLY_RECURRENCE: {
            const qint64 months = qint64(date.year()) * 12 + date.month() - 1 - startMonth;
            if (floorDivide(months, interval) * interval != months)
                return false;
            if (weekdays.empty() && placedWeekdays.empty())
                return !monthDays.empty() || date.day() == startDate.day();
            if (has(weekdays, weekday))
                return true;
            const int fromFront = (date.day() - 1) / 7 + 1;
            const int fromBack = -((date.daysInMonth() - date.day()) / 7 + 1);
            return std::any_of(placedWeekdays.cbegin(), placedWeekdays.cend(), [&](const std::pair<int, int>& placed) {
                return placed.first == weekday && (placed.second == fromFront || placed.second == fromBack);
            });
        }
        default:
            break;
        }
        return weekdays.empty() || has(weekdays, weekday);
    };
    // Whether a count of steps of the rule's own period from the start lands on the grid.
    auto onGrid = [interval](qint64 steps) { return floorDivide(steps, interval) * interval == steps; };

    // The hours, minutes and seconds a day may have, before the grid of the sub-daily rules.
    const std::vector<int> hours = (freq == ICAL_DAILY_RECURRENCE || freq == ICAL_WEEKLY_RECURRENCE || monthly)
                                       ? (hoursPart.empty() ? std::vector<int>{startHour} : allowed(hoursPart, 24))
                                       : allowed(hoursPart, 24);
    const std::vector<int> minutes = (freq == ICAL_MINUTELY_RECURRENCE || freq == ICAL_SECONDLY_RECURRENCE)
                                         ? allowed(minutesPart, 60)
                                         : (minutesPart.empty() ? std::vector<int>{startMinute} : allowed(minutesPart, 60));
    const std::vector<int> seconds = freq == ICAL_SECONDLY_RECURRENCE
                                         ? allowed(secondsPart, 60)
                                         : (secondsPart.empty() ? std::vector<int>{startSecond} : allowed(secondsPart, 60));

    const bool counted = rule.count > 0;
    qint64 seen = 0;
    // The wall clock of each instance of one period (BYSETPOS picks among them), in order.
    std::vector<qint64> period;
    bool done = false;
    // Instances before the window are only counted through; those in it may be kept.
    auto step = [&](qint64 wall) {
        return wall < wallFrom ? m_countNotes->countThrough() && budget.pass() : budget.spend();
    };
    auto emitPeriod = [&]() -> bool {
        if (period.empty())
            return true;
        const qint64 size = qint64(period.size());
        for (qint64 index = 0; index < size; ++index) {
            if (!setPositions.empty() && !has(setPositions, int(index + 1)) && !has(setPositions, int(index - size)))
                continue;
            const qint64 wall = period[size_t(index)];
            if (wall < m_startWall)
                continue; // the rule begins at DTSTART
            if (!step(wall))
                return false;
            if (counted && ++seen > rule.count) {
                done = true;
                break;
            }
            if (untilWall && wall > *untilWall) {
                done = true;
                break;
            }
            if (wall >= wallTo) {
                done = true;
                break;
            }
            const icaltimetype time = wallTime(wall, asDate, m_start.zone);
            if (untilAbsolute) {
                const std::optional<qint64> instant = m_scale.seconds({time, m_start.zone});
                if (!instant || *instant > *untilAbsolute) {
                    done = true;
                    break;
                }
            }
            if (wall >= wallFrom)
                keep(time, from, to, out);
        }
        period.clear();
        return true;
    };

    // Counted rules count from the start, or from the nearest day an earlier walk noted its
    // count on; the others begin at the window. A day never splits the instances BYSETPOS
    // picks among, so a day's start is a place to go on from.
    // Monthly walks begin and end on the first of a month.
    auto monthBegun = [](qint64 someDay) {
        const QDate date = QDate::fromJulianDay(someDay + julianDayOf1970);
        return someDay - date.day() + 1;
    };
    const qint64 firstDay = monthly ? monthBegun(startDay) : startDay;
    qint64 windowDay = std::max(firstDay, floorDivide(wallFrom, day));
    qint64 endDay = floorDivide(wallTo + day - 1, day);
    if (monthly) {
        windowDay = monthBegun(windowDay);
        endDay = monthBegun(endDay - 1) + QDate::fromJulianDay(endDay - 1 + julianDayOf1970).daysInMonth();
    }
    qint64 currentDay = counted ? firstDay : windowDay;
    if (counted) {
        if (const std::optional<CountNotes::Note> note = m_countNotes->before(ruleIndex, windowDay * day)) {
            currentDay = note->wall / day;
            seen = note->seen;
        }
    }
    for (; !done && currentDay < endDay; ++currentDay) {
        const bool monthStarts = monthly && monthBegun(currentDay) == currentDay;
        if (monthStarts && !emitPeriod())
            return false;
        if (counted && (monthly ? monthStarts : (currentDay == windowDay || (currentDay - startDay) % noteEveryDays == 0)))
            m_countNotes->add(ruleIndex, currentDay * day, seen);
        if (!step(currentDay * day))
            return false;
        if (untilWall && currentDay * day > *untilWall && (!monthly || monthStarts))
            break;
        if (!dayMatches(currentDay))
            continue;
        const qint64 dayStart = currentDay * day;
        if (asDate) {
            period.push_back(dayStart);
            if (!monthly && !emitPeriod())
                return false;
            continue;
        }
        for (const int h : hours) {
            if (done)
                break;
            const qint64 hourStart = dayStart + h * hour;
            if (freq == ICAL_HOURLY_RECURRENCE && !onGrid(floorDivide(hourStart, hour) - floorDivide(m_startWall, hour)))
                continue;
            for (const int m : minutes) {
                if (done)
                    break;
                const qint64 minuteStart = hourStart + m * minute;
                if (freq == ICAL_MINUTELY_RECURRENCE
                    && !onGrid(floorDivide(minuteStart, minute) - floorDivide(m_startWall, minute)))
                    continue;
                for (const int sec : seconds) {
                    const qint64 wall = minuteStart + sec;
                    if (freq == ICAL_SECONDLY_RECURRENCE) {
                        if (!onGrid(wall - m_startWall))
                            continue;
                        period.push_back(wall);
                        if (!emitPeriod())
                            return false;
                        if (done)
                            break;
                    } else {
                        period.push_back(wall);
                    }
                }
                if (freq == ICAL_MINUTELY_RECURRENCE && !emitPeriod())
                    return false;
            }
            if (freq == ICAL_HOURLY_RECURRENCE && !emitPeriod())
                return false;
        }
        if (!monthly && !emitPeriod())
            return false;
    }
    // The walk ended on the first of a month: the month before it is whole.
    return done || emitPeriod();
}

bool RecurrenceSet::expandRule(size_t ruleIndex, qint64 from, qint64 to, ExpansionBudget& budget,
                               std::vector<qint64>& out) const
{
    const icalrecurrencetype& rule = m_rules[ruleIndex];
    if (neverMatches(rule))
        return true;
    if (const std::optional<bool> plain = expandPlainRule(rule, from, to, budget, out))
        return *plain;
    if (const std::optional<bool> byDays = expandByDays(ruleIndex, from, to, budget, out))
        return *byDays;
    const bool absolute = m_scale.base() == TimeBase::Absolute;
    const qint64 wallFrom = absolute ? from - zoneSlack : from;
    const qint64 wallTo = absolute ? to + zoneSlack : to;
    const bool asDate = m_start.wall.is_date != 0;

    // Rules of fixed-length periods are walked one stretch at a time, each from a start moved
    // forward by whole periods, which gives the same occurrences as a walk from the real start.
    // Without COUNT the walk begins at the window; with COUNT it must count from the start, or
    // from where an earlier walk noted its count. Counted monthly and yearly rules are counted
    // here too, so that libical can go on from such a note.
    const std::optional<qint64> period = periodSeconds(rule);
    const bool counted = rule.count > 0;
    const bool countedHere = counted && (period || canResume(rule));
    qint64 cursor = (period && !counted) ? std::max(wallFrom, m_startWall) : m_startWall;
    const qint64 stretch = period ? stretchSeconds(rule, *period) : 0;
    qint64 seen = 0;
    // Where libical goes on from a note, for rules without fixed periods.
    bool resuming = false;
    qint64 resumeAt = 0;
    if (countedHere) {
        if (const std::optional<CountNotes::Note> note = m_countNotes->before(ruleIndex, wallFrom)) {
            if (period) {
                cursor = note->wall;
            } else {
                resuming = true;
                resumeAt = note->wall;
            }
            seen = note->seen;
        }
    }
    bool windowNoted = false;
    // Instances before the window are only counted through; those in it may be kept.
    auto step = [&](qint64 wall) {
        return wall < wallFrom ? m_countNotes->countThrough() && budget.pass() : budget.spend();
    };

    while (cursor < wallTo) {
        if (!step(cursor))
            return false;
        if (counted && period)
            m_countNotes->add(ruleIndex, cursor, seen);
        const qint64 stretchEnd = period ? std::min(wallTo, cursor + stretch) : wallTo;
        icalrecurrencetype bounded = rule;
        bounded.rscale = nullptr;
        if (countedHere)
            bounded.count = 0; // counted here, across the stretches and from notes
        icaltimetype walkStart = m_start.wall;
        if (period) {
            // One whole period before the cursor, so the cursor's own period is walked entirely.
            const qint64 periods = (cursor - m_startWall) / *period - 1;
            if (periods > 0)
                walkStart = wallTime(m_startWall + periods * *period, asDate, m_start.zone);
        }
        bounded.until = boundedUntil(rule.until, wallTime(stretchEnd, asDate, m_start.zone));

        LibicalLock lock;
        IteratorPtr iterator(icalrecur_iterator_new(bounded, walkStart));
        if (!iterator)
            return false; // libical found no first occurrence; asking again would cost as much
        if (!step(cursor))
            return false;
        if (resuming && !icalrecur_iterator_set_start(iterator.get(), wallTime(resumeAt, asDate, m_start.zone))) {
            // Counted from the start after all.
            resuming = false;
            seen = 0;
            iterator.reset(icalrecur_iterator_new(bounded, walkStart));
            if (!iterator)
                return false;
        } else if (!period && !counted && canStartLate(rule) && wallFrom > m_startWall) {
            // Monthly and yearly rules: libical moves its walk to the window itself, at the
            // start's time of day, which the rule does not change.
            const qint64 day = 86400;
            const qint64 lateStart = floorDivide(wallFrom, day) * day + (m_startWall - floorDivide(m_startWall, day) * day);
            if (!icalrecur_iterator_set_start(iterator.get(), wallTime(lateStart, asDate, m_start.zone)))
                return true;
        }
        for (icaltimetype next = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(iterator.get())) {
            next.zone = m_start.zone;
            const std::optional<qint64> wall = wallSeconds(next);
            if (!step(wall.value_or(wallTo)))
                return false;
            if (!wall || *wall >= stretchEnd)
                break;
            if (*wall < cursor)
                continue; // walked again only to reach the cursor's period
            if (countedHere) {
                if (!period && (seen % noteEveryOccurrences == 0 || (!windowNoted && *wall >= wallFrom))) {
                    m_countNotes->add(ruleIndex, *wall, seen);
                    windowNoted = windowNoted || *wall >= wallFrom;
                }
                if (++seen > rule.count)
                    return true;
            }
            keep(next, from, to, out);
        }
        cursor = stretchEnd;
    }
    return true;
}

} // namespace hourlet::platform::calendar
