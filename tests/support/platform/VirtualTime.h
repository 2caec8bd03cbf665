#pragma once

#include "platform/Clock.h"
#include "platform/Sleep.h"

#include <QList>

#include <memory>

namespace hourlet::platform {

// Tests: the clock and every Sleep::sleepFor run in virtual time for the length of a scope.
// Sleeps wait until advance() moves the virtual clock past their end; nothing waits in real time.
class VirtualTime {
public:
    explicit VirtualTime(QDateTime start);
    // Wakes the sleeps still pending, so no coroutine stays suspended, and restores real time.
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    QDateTime now() const;
    void set(QDateTime moment);

    // Moves the clock forward by the given seconds, stopping at the end of each pending sleep
    // on the way (in order of their ends) to wake it and to deliver what it posts, so that a
    // sleep armed by a woken task is also honoured when it ends within the same advance.
    void advance(double seconds);

    // The seconds left of each pending sleep, soonest first. A cancelled sleep is no longer pending.
    QList<double> pendingSleeps() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    ScopedClock m_clock;
};

} // namespace hourlet::platform
