/*
 * Puts every Sleep in virtual time: the constructor installs a sleeper that files each sleep's
 * virtual end and wakeup in a list sorted by end, then suspends the coroutine until the wakeup
 * fires. The sleeper holds the state only weakly, so a sleep asked for after this object is gone
 * finishes at once. advance() wakes sleeps in end order, moving the clock to each end and pumping
 * the event loop between them.
 */
#include "platform/VirtualTime.h"

#include <QCoreApplication>

#include <algorithm>

namespace hourlet::platform {

struct VirtualTime::State {
    struct PendingSleep {
        QDateTime end;
        std::shared_ptr<SleepWakeup> wakeup;
        std::shared_ptr<Cancellation> cancellation;
    };
    QList<PendingSleep> sleeps;

    void dropWoken()
    {
        // Drops cancelled and already woken sleeps, so that advance() and pendingSleeps() see only
        // those still waiting.
        sleeps.removeIf([](const PendingSleep& s) {
            return s.wakeup->isWoken() || (s.cancellation && s.cancellation->isCancelled());
        });
    }
};

namespace {

void deliverPosted()
{
    // A woken coroutine resumes from a posted call and may post further work of its own;
    // a few rounds deliver the chain a woken task starts on the main thread.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QCoro::Task<> virtualSleep(std::weak_ptr<VirtualTime::State> weak, Sleep::Duration duration,
                           std::shared_ptr<Cancellation> cancellation)
{
    auto wakeup = std::make_shared<SleepWakeup>();
    if (auto state = weak.lock()) {
        if (cancellation)
            QObject::connect(cancellation.get(), &Cancellation::cancelled, [wakeup] { wakeup->wake(); });
        state->sleeps.append({Clock::now().addMSecs(duration.count()), wakeup, cancellation});
        // A stable sort keeps sleeps with equal ends in the order they were armed, and advance()
        // wakes them in that order.
        std::stable_sort(state->sleeps.begin(), state->sleeps.end(),
                         [](const auto& a, const auto& b) { return a.end < b.end; });
    } else {
        co_return;
    }
    SleepWakeup::Awaiter awaiter{wakeup};
    co_await awaiter;
}

} // namespace

VirtualTime::VirtualTime(QDateTime start) : m_state(std::make_shared<State>()), m_clock(std::move(start))
{
    std::weak_ptr<State> weak = m_state;
    Sleep::setSleeper([weak](Sleep::Duration duration, std::shared_ptr<Cancellation> cancellation) {
        return virtualSleep(weak, duration, std::move(cancellation));
    });
}

VirtualTime::~VirtualTime()
{
    Sleep::setSleeper({});
    // The list is copied and cleared before any wake-up, so the loop walks a copy that the woken
    // tasks cannot change.
    const auto sleeps = m_state->sleeps;
    m_state->sleeps.clear();
    for (const auto& sleep : sleeps)
        sleep.wakeup->wake();
    deliverPosted();
}

QDateTime VirtualTime::now() const
{
    return m_clock.current();
}

void VirtualTime::set(QDateTime moment)
{
    m_clock.set(std::move(moment));
}

void VirtualTime::advance(double seconds)
{
    const QDateTime target = m_clock.current().addMSecs(qint64(seconds * 1000.0));
    for (;;) {
        m_state->dropWoken();
        if (m_state->sleeps.isEmpty() || m_state->sleeps.first().end > target)
            break;
        const auto due = m_state->sleeps.takeFirst();
        // The clock only moves forward here; a sleep that ended before the current time, after
        // set() moved it ahead, wakes without turning the clock back.
        if (due.end > m_clock.current())
            m_clock.set(due.end);
        due.wakeup->wake();
        deliverPosted();
    }
    m_clock.set(target);
    deliverPosted();
}

QList<double> VirtualTime::pendingSleeps() const
{
    m_state->dropWoken();
    QList<double> left;
    for (const auto& sleep : m_state->sleeps)
        left.append(double(m_clock.current().msecsTo(sleep.end)) / 1000.0);
    return left;
}

} // namespace hourlet::platform
