#pragma once

#include <QDateTime>
#include <functional>

namespace hourlet::platform {

// Every read of "now" goes through here so that tests can set the time.
class Clock {
public:
    static QDateTime now();
    // Seconds since 1970-01-01 00:00:00 UTC, with millisecond precision.
    static double secondsSince1970();

    // Replaces the time source; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};

// Sets a fixed or stepping time for the length of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(QDateTime start);
    ~ScopedClock();
    void set(QDateTime moment);
    void advance(qint64 seconds);
    QDateTime current() const;

private:
    std::shared_ptr<QDateTime> m_now;
};

} // namespace hourlet::platform
