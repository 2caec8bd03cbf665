#pragma once

// Helpers shared by the test executables.

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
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
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                result = true;
            } else {
                result = co_await std::move(t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    if (!finished)
        throw std::runtime_error("coroutine did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace hourlet::test
