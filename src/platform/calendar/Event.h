#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace hourlet::platform::calendar {

// One calendar the user keeps: a vdir collection or a single calendar file.
struct Calendar {
    QString calendarIdentifier;
    QString title;
    std::optional<QColor> color;

    friend bool operator==(const Calendar&, const Calendar&) = default;
};

// One occurrence of an event as the store hands it out. A recurring event yields one Event per
// occurrence, all with the same eventIdentifier.
struct Event {
    // Stable per event: the calendar's identifier and the event's UID.
    QString eventIdentifier;
    QDateTime startDate; // invalid when the event has no start
    QDateTime endDate;   // invalid when the event has no end
    bool isAllDay = false;
    std::optional<QString> title;
    std::shared_ptr<const Calendar> calendar;
};

} // namespace hourlet::platform::calendar
