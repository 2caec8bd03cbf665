#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QTimer>

namespace hourlet::platform {

// Tells when the local calendar day changes: at the next local midnight, and when the system
// time zone changes (which may move the local date). One notifier serves the whole process,
// as the system's day-change notice would.
//
// A timer fires just after each local midnight; a slower check catches what a timer cannot see
// (a suspended machine waking on a later day, the clock set by hand, a new time zone). Each check
// compares the local day and the zone with the last ones seen and emits at most once per change.
class DayChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit DayChangeNotifier(QObject* parent = nullptr);

    static DayChangeNotifier* instance();

    // Milliseconds from the given moment to the next local midnight (at least 1).
    static qint64 msecsUntilNextMidnight(const QDateTime& moment);

public slots:
    // Compares the current local day (through Clock) and the system time zone with the last
    // ones seen; emits dayChanged() when either differs, then re-arms the midnight timer.
    void check();

signals:
    void dayChanged();

private:
    void armMidnightTimer();

    QTimer m_midnightTimer;
    QTimer m_watchTimer;
    QDate m_day;
    QByteArray m_zone;
};

} // namespace hourlet::platform
