#pragma once

#include "platform/calendar/ExpansionBudget.h"
#include "platform/calendar/TimeScale.h"

#include <libical/ical.h>

#include <QDate>
#include <QSet>

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// new one and nothing ends at a fixed horizon. Rules whose periods are months or shorter are
// walked day by day with arithmetic, so sparse minute- and second-level rules cost little;
// yearly ones (and the few others) by libical, one short stretch at a time (a rule that never
// matches would otherwise keep it searching for centuries inside one call). The caller's budget
// caps every walk. A counted rule must be counted from its start, so the walks note how far
// they counted and later walks go on from the nearest note: a series begun years ago is
// counted through once, not again for every month asked for.
class RecurrenceSet {
public:
    // What one series may spend, over its life, on counting its rules' instances before the
    // windows asked for: a step a day and one an instance, through three hundred years, so that
    // every rule with at most one instance a day reaches any day. Apart from the caller's budget,
    // so that well-formed series never use up what a file's other series need.
    static constexpr qint64 countingSteps = 2 * 366 * 300;

    // root keeps the time-zone definitions of the file alive; fixedStarts (sorted) are the starts
    // the event has anyway (its DTSTART, its RDATEs), which the rules do not repeat.
    RecurrenceSet(std::shared_ptr<icalcomponent> root, const WrittenTime& start, const TimeScale& scale,
                  std::vector<icalrecurrencetype> rules, Exclusions exclusions, std::vector<qint64> fixedStarts);

    // The same rules, only the occurrences with from <= start < to, moved by shift seconds: the
    // part of the series that an override of this and all later occurrences changed.
    std::shared_ptr<const RecurrenceSet> part(qint64 from, qint64 to, qint64 shift) const;

    // Appends the starts, in the seconds of the event's base, of the rule occurrences with
    // from <= start < to, sorted and each once. False when the budget ran out or was called off,
    // or when this series has spent all it may on counting its rules through to the windows
    // asked for (the budget is then left as it was).
    bool expand(qint64 from, qint64 to, ExpansionBudget& budget, std::vector<qint64>& out) const;

private:
    // How many instances of a counted rule come before a wall-clock point, as walks found them.
    // Shared by the parts of one series, which count the same, and used from any thread.
    class CountNotes {
    public:
        struct Note {
            qint64 wall;
            qint64 seen;
        };
        // The latest note at or before wall.
        std::optional<Note> before(size_t rule, qint64 wall) const;
        void add(size_t rule, qint64 wall, qint64 seen);
        // Counts one step of counting through instances before a window; false once the
        // series has used up what it may spend on that.
        bool countThrough() { return m_countingLeft.fetch_sub(1, std::memory_order_relaxed) > 0; }

    private:
        std::atomic<qint64> m_countingLeft{countingSteps};
        mutable std::mutex m_lock;
        std::map<size_t, std::map<qint64, qint64>> m_notes;
    };

    bool expandRule(size_t ruleIndex, qint64 from, qint64 to, ExpansionBudget& budget,
                    std::vector<qint64>& out) const;
    // Plain daily and weekly rules (the most common by far), also daily ones on some weekdays,
    // by arithmetic on days: libical's walk costs several microseconds a step, and a counted
    // rule reaches a far day without a walk. Nothing when the rule is not one of them.
    std::optional<bool> expandPlainRule(const icalrecurrencetype& rule, qint64 from, qint64 to,
                                        ExpansionBudget& budget, std::vector<qint64>& out) const;
    // Rules of seconds, minutes, hours, days, weeks or months, day by day: the days their parts
    // allow, then the times of each day. Nothing for parts this walk does not take (positions
    // in a week, week numbers, other calendar scales).
    std::optional<bool> expandByDays(size_t ruleIndex, qint64 from, qint64 to,
                                     ExpansionBudget& budget, std::vector<qint64>& out) const;
    bool keep(const icaltimetype& time, qint64 from, qint64 to, std::vector<qint64>& out) const;

    std::shared_ptr<icalcomponent> m_root;
    WrittenTime m_start;
    TimeScale m_scale;
    qint64 m_startWall;
    std::vector<icalrecurrencetype> m_rules;
    Exclusions m_exclusions;
    std::vector<qint64> m_fixedStarts;
    std::shared_ptr<CountNotes> m_countNotes = std::make_shared<CountNotes>();
    // The part of the series this set gives, and how far it moves it.
    qint64 m_partFrom = std::numeric_limits<qint64>::min() / 4;
    qint64 m_partTo = std::numeric_limits<qint64>::max() / 4;
    qint64 m_shift = 0;
};

} // namespace hourlet::platform::calendar
