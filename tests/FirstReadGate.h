#pragma once

#include "platform/db/DatabasePool.h"

#include <QSemaphore>

#include <atomic>
#include <memory>

namespace hourlet::test {

// Holds back the first asynchronous read of a pool until released, so a later read can
// finish first. The held read keeps the gate's state alive, whatever happens to the gate.
class FirstReadGate {
public:
    explicit FirstReadGate(platform::db::DatabasePool& pool)
    {
        pool.setAsyncReadInterceptor([state = m_state] {
            if (state->calls.fetch_add(1) == 0) {
                state->entered.release();
                state->gate.acquire();
            }
        });
    }
    // A failed test never leaves a reader thread held.
    ~FirstReadGate() { release(); }
    FirstReadGate(const FirstReadGate&) = delete;
    FirstReadGate& operator=(const FirstReadGate&) = delete;
    [[nodiscard]] bool waitUntilHeld() { return m_state->entered.tryAcquire(1, 10000); }
    void release() { m_state->gate.release(); }

private:
    struct State {
        std::atomic<int> calls{0};
        QSemaphore entered;
        QSemaphore gate;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace hourlet::test
