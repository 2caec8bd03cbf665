/*
 * Routes every read of now through one replaceable function held in a function-local static.
 * ScopedClock installs a lambda that reads a shared moment it can set or advance, and clears the
 * source when it is destroyed.
 */
#include "platform/Clock.h"

namespace hourlet::platform {

namespace {
std::function<QDateTime()>& source()
{
    // Built on first use, so it exists even when Clock is called during static initialization
    // elsewhere.
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

double Clock::secondsSince1970()
{
    return double(now().toMSecsSinceEpoch()) / 1000.0;
}

void Clock::setSource(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

ScopedClock::ScopedClock(QDateTime start) : m_now(std::make_shared<QDateTime>(std::move(start)))
{
    // The lambda keeps its own shared pointer, so the moment stays alive as long as the installed
    // function does.
    auto now = m_now;
    Clock::setSource([now] { return *now; });
}

ScopedClock::~ScopedClock()
{
    // Restores the system clock, not any source set before, so scoped clocks do not nest.
    Clock::setSource({});
}

void ScopedClock::set(QDateTime moment)
{
    *m_now = std::move(moment);
}

void ScopedClock::advance(qint64 seconds)
{
    *m_now = m_now->addSecs(seconds);
}

QDateTime ScopedClock::current() const
{
    return *m_now;
}

} // namespace hourlet::platform
