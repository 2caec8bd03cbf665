#pragma once

#include <libical/ical.h>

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

// libical fills its list of built-in zones the first time any zone is asked for, UTC included
// (which parsing a time in UTC, or asking whether a time is in UTC, does without the lock), and
// publishes the list before it is full: a thread that looks a zone up meanwhile misses it, and
// reads the event as floating, or reads memory the filling has moved. So the list is filled once,
// before any thread parses: the first call fills it, the others wait until it is full.
inline void fillLibicalZoneList()
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        LibicalLock lock;
        icaltimezone_get_utc_timezone();
        icaltimezone_get_builtin_timezones();
    });
}

} // namespace hourlet::platform::calendar
