#pragma once

// Helpers shared by the test executables.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace hourlet::test {

// Runs the event loop until the coroutine has finished and returns its result, rethrowing
// its exception. (QCoro::waitFor never returns when the awaited coroutine throws.)
// Fails with std::runtime_error after timeoutMs, so a hung coroutine fails its test.
template<class T>
T waitFor(QCoro::Task<T>&& task, int timeoutMs = 30000)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Shared with the runner, which outlives this call when the coroutine times out.
    struct State {
        QEventLoop loop;
        bool finished = false;
        std::exception_ptr error;
        std::optional<Stored> result;
    };
    auto state = std::make_shared<State>();
    auto runner = [](std::shared_ptr<State> state, QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                state->result = true;
            } else {
                state->result = co_await std::move(t);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        state->loop.quit();
    };
    auto running = runner(state, std::move(task));
    if (!state->finished) {
        QTimer::singleShot(timeoutMs, &state->loop, [loop = &state->loop] { loop->quit(); });
        state->loop.exec();
    }
    if (!state->finished)
        throw std::runtime_error("coroutine did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

} // namespace hourlet::test
