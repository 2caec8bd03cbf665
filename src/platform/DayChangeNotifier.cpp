#include "platform/DayChangeNotifier.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace hourlet::platform {

namespace {
// The midnight timer fires this long after midnight, so that a timer that runs slightly early
// still finds the new day.
constexpr qint64 midnightSlackMs = 500;
// How often the day and zone are compared besides the midnight timer.
constexpr int watchIntervalMs = 60 * 1000;
} // namespace

DayChangeNotifier::DayChangeNotifier(QObject* parent)
    : QObject(parent), m_day(Clock::now().date()), m_zone(QTimeZone::systemTimeZoneId())
{
    m_midnightTimer.setSingleShot(true);
    m_midnightTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_midnightTimer, &QTimer::timeout, this, &DayChangeNotifier::check);
    m_watchTimer.setInterval(watchIntervalMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &DayChangeNotifier::check);
    m_watchTimer.start();
    armMidnightTimer();
}

DayChangeNotifier* DayChangeNotifier::instance()
{
    static DayChangeNotifier* notifier = new DayChangeNotifier(QCoreApplication::instance());
    return notifier;
}

qint64 DayChangeNotifier::msecsUntilNextMidnight(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    const QDateTime midnight = local.date().addDays(1).startOfDay();
    return std::max<qint64>(1, local.msecsTo(midnight));
}

void DayChangeNotifier::check()
{
    const QDate day = Clock::now().date();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool changed = day != m_day || zone != m_zone;
    m_day = day;
    m_zone = zone;
    armMidnightTimer();
    if (changed)
        emit dayChanged();
}

void DayChangeNotifier::armMidnightTimer()
{
    m_midnightTimer.start(std::chrono::milliseconds(msecsUntilNextMidnight(Clock::now()) + midnightSlackMs));
}

} // namespace hourlet::platform
