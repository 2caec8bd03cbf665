#pragma once

#include "platform/calendar/EventSeries.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace hourlet::platform::calendar {

// Turns the text of one iCalendar file into event series with libical, expanding recurrence
// up to a horizon. Events without a start are left out; text that is not iCalendar gives none.
// Not thread-safe across instances (libical keeps shared time-zone caches): use one at a time.
class ICalendarReader {
public:
    // Recurring events are expanded up to horizon and to at most this many occurrences each.
    static constexpr int maximumOccurrences = 50000;

    // calendarIdentifier prefixes every event identifier; fallbackUID names events without UID.
    ICalendarReader(QString calendarIdentifier, QString fallbackUID, QDateTime horizon);

    std::vector<EventSeries> read(const QByteArray& text) const;

private:
    QString m_calendarIdentifier;
    QString m_fallbackUID;
    QDateTime m_horizon;
};

} // namespace hourlet::platform::calendar
