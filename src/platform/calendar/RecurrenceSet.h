#pragma once

#include "platform/calendar/ExpansionBudget.h"
#include "platform/calendar/TimeScale.h"

#include <libical/ical.h>

#include <QDate>
#include <QSet>

#include <atomic>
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
// new one and nothing ends at a fixed horizon. Every walk is bounded: libical is only ever asked
// for a short stretch at a time (a rule that never matches would otherwise keep it searching
// for centuries inside one call), and a budget of steps and time caps the whole walk. A rule
// set that uses up its budget, or spends a second in all without finding any occurrence, is
// given up for good and logged once.
class RecurrenceSet {
public:
    // root keeps the time-zone definitions of the file alive; fixedStarts (sorted) are the starts
    // the event has anyway (its DTSTART, its RDATEs), which the rules do not repeat.
    RecurrenceSet(std::shared_ptr<icalcomponent> root, const WrittenTime& start, const TimeScale& scale,
                  std::vector<icalrecurrencetype> rules, Exclusions exclusions, std::vector<qint64> fixedStarts,
                  QString eventIdentifier);

    // Appends the starts, in the seconds of the event's base, of the rule occurrences with
    // from <= start < to, in no particular order. False when the budget ran out or was called off.
    bool expand(qint64 from, qint64 to, ExpansionBudget& budget, std::vector<qint64>& out) const;

private:
    bool expandRule(const icalrecurrencetype& rule, qint64 from, qint64 to, ExpansionBudget& budget,
                    std::vector<qint64>& out) const;
    // Plain daily and weekly rules (the most common by far) by arithmetic on days: libical's
    // walk costs several microseconds a step. Nothing when the rule is not one of them.
    std::optional<bool> expandPlainRule(const icalrecurrencetype& rule, qint64 from, qint64 to,
                                        ExpansionBudget& budget, std::vector<qint64>& out) const;
    bool keep(const icaltimetype& time, qint64 from, qint64 to, std::vector<qint64>& out) const;
    void giveUp() const;

    std::shared_ptr<icalcomponent> m_root;
    WrittenTime m_start;
    TimeScale m_scale;
    qint64 m_startWall;
    std::vector<icalrecurrencetype> m_rules;
    Exclusions m_exclusions;
    std::vector<qint64> m_fixedStarts;
    QString m_eventIdentifier;
    mutable std::atomic<bool> m_gaveUp{false};
    // Time spent in walks while none has ever found an occurrence: a rule that never matches
    // costs little in each month but would cost it again in every month asked for.
    mutable std::atomic<bool> m_foundAny{false};
    mutable std::atomic<qint64> m_fruitlessNanoseconds{0};
};

} // namespace hourlet::platform::calendar
