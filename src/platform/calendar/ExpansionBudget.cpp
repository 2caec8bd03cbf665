/*
 * Counts work against a step limit, a time limit and an optional cancel flag, and latches once any
 * of them runs out. The clock and the flag are read only on every eighth single step or pass,
 * while bulk spending reads them every time, so a budget can overrun its time by a few cheap steps
 * before it notices.
 */
#include "platform/calendar/ExpansionBudget.h"

namespace hourlet::platform::calendar {

namespace {

// The clock and the flag are looked at every this many steps: reading them costs more than a step.
constexpr qint64 checkEvery = 8;

} // namespace

ExpansionBudget::ExpansionBudget(const std::atomic<bool>* cancelled, qint64 maximumSteps,
                                 qint64 maximumNanoseconds)
    : m_cancelled(cancelled), m_stepsLeft(maximumSteps), m_maximumNanoseconds(maximumNanoseconds)
{
    m_timer.start();
    // A limit of zero or less makes the budget spent from the start, so the first spend already
    // fails.
    m_spent = m_stepsLeft <= 0 || m_maximumNanoseconds <= 0;
}

bool ExpansionBudget::spend()
{
    if (m_spent)
        return false;
    // Example: with maximumSteps 1, the first spend leaves 0 and succeeds, the second leaves -1
    // and fails: exactly maximumSteps calls succeed.
    if (--m_stepsLeft < 0)
        m_spent = true;
    else if (m_stepsLeft % checkEvery == 0)
        m_spent = cancelled() || m_timer.nsecsElapsed() > m_maximumNanoseconds;
    return !m_spent;
}

bool ExpansionBudget::spend(qint64 steps)
{
    if (m_spent)
        return false;
    m_stepsLeft -= steps;
    // A bulk count may be large, so the clock and flag are read on every call.
    m_spent = m_stepsLeft < 0 || cancelled() || m_timer.nsecsElapsed() > m_maximumNanoseconds;
    return !m_spent;
}

bool ExpansionBudget::pass()
{
    if (m_spent)
        return false;
    // Its own counter, since passes take no steps.
    if (++m_passed % checkEvery == 0)
        m_spent = cancelled() || m_timer.nsecsElapsed() > m_maximumNanoseconds;
    return !m_spent;
}

} // namespace hourlet::platform::calendar
