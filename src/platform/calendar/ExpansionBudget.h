#pragma once

#include <QElapsedTimer>

#include <atomic>

namespace hourlet::platform::calendar {

// Bounds the work spent on one piece of calendar data: a number of steps, a stretch of time and
// an optional flag with which the owner calls the work off.
class ExpansionBudget {
public:
    static constexpr qint64 defaultSteps = 400000;
    static constexpr qint64 defaultMilliseconds = 1000;

    explicit ExpansionBudget(const std::atomic<bool>* cancelled = nullptr,
                             qint64 maximumSteps = defaultSteps,
                             qint64 maximumMilliseconds = defaultMilliseconds);

    // Counts one step; false once the steps or the time are used up or the work was called off.
    bool spend();

    bool cancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* m_cancelled;
    qint64 m_stepsLeft;
    qint64 m_maximumMilliseconds;
    QElapsedTimer m_timer;
    bool m_spent = false;
};

} // namespace hourlet::platform::calendar
