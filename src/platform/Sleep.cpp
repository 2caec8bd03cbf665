/*
 * Sends each sleep either to a replaceable sleeper or to a one-shot timer. The timer's timeout or
 * a cancellation wakes a shared SleepWakeup, which resumes the suspended coroutine through the
 * event loop.
 */
#include "platform/Sleep.h"

#include <QCoreApplication>
#include <QTimer>

namespace hourlet::platform {

namespace {

Sleep::Sleeper& sleeper()
{
    static Sleep::Sleeper s;
    return s;
}

QCoro::Task<> sleepOnTimer(Sleep::Duration duration, std::shared_ptr<Cancellation> cancellation)
{
    auto wakeup = std::make_shared<SleepWakeup>();
    // The timer lives in the coroutine frame; the queued resume ensures the frame, and the timer
    // with it, is destroyed only after the timeout has been delivered.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [wakeup] { wakeup->wake(); });
    if (cancellation)
        QObject::connect(cancellation.get(), &Cancellation::cancelled, &timer, [wakeup] { wakeup->wake(); });
    timer.start(duration);
    SleepWakeup::Awaiter awaiter{wakeup};
    co_await awaiter;
}

} // namespace

void SleepWakeup::wake()
{
    // Timeout and cancellation may both fire; only the first wake counts.
    if (m_woken)
        return;
    m_woken = true;
    // Woken before the coroutine suspended: await_ready then sees the flag and never suspends.
    if (!m_handle)
        return;
    auto handle = m_handle;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> Sleep::sleepFor(Duration duration, std::shared_ptr<Cancellation> cancellation)
{
    // Already cancelled: returns at once without starting a timer.
    if (cancellation && cancellation->isCancelled())
        co_return;
    auto sleeping = sleeper() ? sleeper()(duration, std::move(cancellation))
                              : sleepOnTimer(duration, std::move(cancellation));
    co_await std::move(sleeping);
}

void Sleep::setSleeper(Sleeper s)
{
    sleeper() = std::move(s);
}

} // namespace hourlet::platform
