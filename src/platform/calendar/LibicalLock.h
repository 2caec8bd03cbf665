#pragma once

#include <mutex>

namespace hourlet::platform::calendar {

// libical keeps process-wide time-zone data that it fills in and extends while converting
// times. The loader thread and the main thread (which expands recurring events for days far
// from today) both convert, so every conversion and recurrence walk holds this lock; it is held
// for short stretches only, so the main thread never waits long. Recursive: a recurrence walk
// converts its occurrences while it holds the lock.
class LibicalLock {
public:
    LibicalLock() : m_lock(mutex()) {}

private:
    static std::recursive_mutex& mutex()
    {
        static std::recursive_mutex shared;
        return shared;
    }

    std::lock_guard<std::recursive_mutex> m_lock;
};

} // namespace hourlet::platform::calendar
