#pragma once

#include "platform/calendar/ExpansionBudget.h"
#include "platform/calendar/TimeScale.h"

#include <libical/ical.h>

#include <QDate>
#include <QSet>

#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

namespace hourlet::platform::calendar {

// The occurrences a master event leaves out: by exact time, or by day for date exceptions.
struct Exclusions {
    std::unordered_set<qint64> times;
    QSet<QDate> days;

    void add(const TimeScale& scale, const WrittenTime& time);
    bool excludes(const icaltimetype& wall, qint64 seconds) const;
};

// The recurrence rules of one master event, expanded on demand for the stretch of time asked
// for rather than from the event's first start, so a series begun long ago costs no more than a
// new one and nothing ends at a fixed horizon. Rules whose periods are days or shorter are
// walked day by day with arithmetic, so sparse minute- and second-level rules cost little;
// monthly and yearly ones by libical, one short stretch at a time (a rule that never matches
// would otherwise keep it searching for centuries inside one call). The caller's budget caps
// every walk.
class RecurrenceSet {
public:
    // root keeps the time-zone definitions of the file alive; fixedStarts (sorted) are the starts
    // the event has anyway (its DTSTART, its RDATEs), which the rules do not repeat.
    RecurrenceSet(std::shared_ptr<icalcomponent> root, const WrittenTime& start, const TimeScale& scale,
                  std::vector<icalrecurrencetype> rules, Exclusions exclusions, std::vector<qint64> fixedStarts);

    // The same rules, only the occurrences with from <= start < to, moved by shift seconds: the
    // part of the series that an override of this and all later occurrences changed.
    std::shared_ptr<const RecurrenceSet> part(qint64 from, qint64 to, qint64 shift) const;

    // Appends the starts, in the seconds of the event's base, of the rule occurrences with
    // from <= start < to, sorted and each once. False when the budget ran out or was called off.
    bool expand(qint64 from, qint64 to, ExpansionBudget& budget, std::vector<qint64>& out) const;

private:
    bool expandRule(const icalrecurrencetype& rule, qint64 from, qint64 to, ExpansionBudget& budget,
                    std::vector<qint64>& out) const;
    // Plain daily and weekly rules (the most common by far) by arithmetic on days: libical's
    // walk costs several microseconds a step. Nothing when the rule is not one of them.
    std::optional<bool> expandPlainRule(const icalrecurrencetype& rule, qint64 from, qint64 to,
                                        ExpansionBudget& budget, std::vector<qint64>& out) const;
    // Rules of seconds, minutes, hours, days or weeks, day by day: the days their parts allow,
    // then the times of each day. Nothing for parts this walk does not take (positions in a
    // week, week numbers, other calendar scales).
    std::optional<bool> expandByDays(const icalrecurrencetype& rule, qint64 from, qint64 to,
                                     ExpansionBudget& budget, std::vector<qint64>& out) const;
    bool keep(const icaltimetype& time, qint64 from, qint64 to, std::vector<qint64>& out) const;

    std::shared_ptr<icalcomponent> m_root;
    WrittenTime m_start;
    TimeScale m_scale;
    qint64 m_startWall;
    std::vector<icalrecurrencetype> m_rules;
    Exclusions m_exclusions;
    std::vector<qint64> m_fixedStarts;
    // The part of the series this set gives, and how far it moves it.
    qint64 m_partFrom = std::numeric_limits<qint64>::min() / 4;
    qint64 m_partTo = std::numeric_limits<qint64>::max() / 4;
    qint64 m_shift = 0;
};

} // namespace hourlet::platform::calendar
