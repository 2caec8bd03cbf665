#pragma once

#include "sources/CalendarEvent.h"

#include <QString>

namespace hourlet::grid {

// A calendar event as the grid shows it: cut to the visible hours, with its own times kept for
// its label.
struct PositionedEvent {
    QString id;
    sources::CalendarEvent clamped;
    qint64 trueStart = 0;
    qint64 trueDuration = 0;

    friend bool operator==(const PositionedEvent&, const PositionedEvent&) = default;
};

} // namespace hourlet::grid
