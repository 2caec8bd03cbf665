#pragma once

#include "platform/calendar/EventSeries.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

namespace hourlet::platform::calendar {

// Turns the text of one iCalendar file into event series with libical; recurring events keep
// their rules, expanded later for the days asked for. Events without a start, cancelled events
// and versions of an event superseded by a higher SEQUENCE are left out; text that is not
// iCalendar gives none. Safe to use on several threads at once.
class ICalendarReader {
public:
    // Content lines longer than this (after unfolding) are dropped: libical's parser takes time
    // that grows with the square of a line's length, and no event property needs that much.
    static constexpr qsizetype maximumLineLength = 128 * 1024;

    // calendarIdentifier prefixes every event identifier; fallbackUID names events without UID
    // and the file in the log.
    ICalendarReader(QString calendarIdentifier, QString fallbackUID);

    std::vector<EventSeries> read(const QByteArray& text) const;

private:
    QString m_calendarIdentifier;
    QString m_fallbackUID;
};

} // namespace hourlet::platform::calendar
