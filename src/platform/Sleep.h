#pragma once

#include "platform/Cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace hourlet::platform {

// Asynchronous sleeps of the main thread. Every wait the program makes between attempts goes
// through here, so that tests can run those waits in virtual time (VirtualTime).
class Sleep {
public:
    using Duration = std::chrono::milliseconds;
    using Sleeper = std::function<QCoro::Task<>(Duration, std::shared_ptr<Cancellation>)>;

    // Resumes the awaiting coroutine on the main thread after the duration, or soon after the
    // cancellation is requested (at once when it already was). Never throws.
    static QCoro::Task<> sleepFor(Duration duration, std::shared_ptr<Cancellation> cancellation = {});

    // Replaces how sleeps are made; an empty function restores real timers.
    static void setSleeper(Sleeper sleeper);
};

// One suspended sleep: the coroutine waiting in it and whether it was woken. Waking resumes
// the coroutine from the event loop, never inside the caller, so a timer or a signal that
// wakes a sleep is never destroyed while it is still delivering.
class SleepWakeup {
public:
    bool isWoken() const { return m_woken; }
    void wake();

    // The awaitable that suspends until wake().
    struct Awaiter {
        std::shared_ptr<SleepWakeup> wakeup;
        bool await_ready() const noexcept { return wakeup->m_woken; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wakeup->m_handle = handle; }
        void await_resume() const noexcept {}
    };

private:
    std::coroutine_handle<> m_handle;
    bool m_woken = false;
};

} // namespace hourlet::platform
