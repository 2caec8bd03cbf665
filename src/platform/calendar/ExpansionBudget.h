#pragma once

#include <QElapsedTimer>

#include <atomic>

namespace hourlet::platform::calendar {

// Bounds the work spent on one piece of calendar data: a number of steps, a stretch of time and
// an optional flag with which the owner calls the work off.
class ExpansionBudget {
public:
    static constexpr qint64 defaultSteps = 4000000;
    static constexpr qint64 defaultNanoseconds = 1000LL * 1000 * 1000;

    explicit ExpansionBudget(const std::atomic<bool>* cancelled = nullptr, qint64 maximumSteps = defaultSteps,
                             qint64 maximumNanoseconds = defaultNanoseconds);

    // Counts one step; false once the steps or the time are used up or the work was called off.
    bool spend();
    // Counts steps at once.
    bool spend(qint64 steps);
    // Counts a step that keeps nothing (counting through a rule's instances before the stretch
    // asked for): it takes time, which is bounded, but no steps, which bound what is kept.
    bool pass();

    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }
    // The steps or the time ran out (not merely called off).
    bool exhausted() const { return m_spent && !cancelled(); }

    qint64 stepsLeft() const { return std::max<qint64>(0, m_stepsLeft); }
    qint64 nanosecondsLeft() const { return std::max<qint64>(0, m_maximumNanoseconds - m_timer.nsecsElapsed()); }
    qint64 nanosecondsSpent() const { return m_timer.nsecsElapsed(); }

private:
    const std::atomic<bool>* m_cancelled;
    qint64 m_stepsLeft;
    qint64 m_maximumNanoseconds;
    QElapsedTimer m_timer;
    qint64 m_passed = 0;
    bool m_spent = false;
};

} // namespace hourlet::platform::calendar
