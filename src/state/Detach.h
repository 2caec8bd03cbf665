#pragma once

#include <QCoroTask>

namespace hourlet::state {

// Lets a task run on without an awaiter. Whatever it throws is dropped here, since nobody is
// left to receive it (an exception escaping an un-awaited task would be lost or end the program).
template<class T>
void detach(QCoro::Task<T>&& task)
{
    [](QCoro::Task<T> running) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
        }
    }(std::move(task));
}

} // namespace hourlet::state
