#pragma once

#include "grid/PositionedEvent.h"
#include "sources/CalendarEvent.h"

#include <QList>
#include <QRect>

#include <optional>

namespace hourlet::grid {

// The arithmetic of the hour grid: minutes of the day against points from the top of the grid.
// Stored minutes and colour indexes may come from another machine and hold any 64-bit value, so
// every sum and product here saturates instead of overflowing.
namespace GridGeometry {

inline constexpr double pointsPerMinute = 1.6;
inline constexpr double slotHeight = 48;     // half an hour
inline constexpr double topPadding = 12;
inline constexpr double bottomPadding = 20;
inline constexpr int hourLabelRight = 64;    // trailing edge of the hour labels
inline constexpr int hourLineStart = 72;
inline constexpr int cardLeft = 76;
inline constexpr int cardRightInset = 8;     // the card ends this far before the right edge
inline constexpr int timeLabelWidth = 72;    // the label column the drop band leaves free
inline constexpr qint64 minimumBlockMinutes = 15;
inline constexpr qint64 dropBlockMinutes = 30;
inline constexpr qint64 paletteSize = 12;

qint64 saturatingAdd(qint64 a, qint64 b);
qint64 saturatingSubtract(qint64 a, qint64 b);
qint64 saturatingMultiply(qint64 a, qint64 b);

// A start and a duration in minutes from midnight.
struct MinuteSpan {
    qint64 start = 0;
    qint64 duration = 0;
    friend bool operator==(const MinuteSpan&, const MinuteSpan&) = default;
};

// The visible hours: from the first visible minute to the end minute.
struct GridHours {
    qint64 firstMinute = 9 * 60;
    qint64 endMinute = 17 * 60;

    static GridHours fromHours(qint64 startHour, qint64 endHour);

    // Fits a block into the visible hours, at least 15 minutes long: a block cut at the top keeps
    // its end, one cut at the bottom keeps its start.
    MinuteSpan clamp(qint64 start, qint64 duration) const;
    // The start at which a block of the duration ends by the end minute, never before the first.
    qint64 clampStart(qint64 newStart, qint64 duration) const;

    // The timed events that show within the visible hours, cut to them, in the given order.
    QList<PositionedEvent> positionedEvents(const QList<sources::CalendarEvent>& events) const;

    // Height of the lines from the first to the last hour, (end - start) half hours of 48 points.
    double gridHeight() const;
    // The least height of the scrolling content.
    double contentHeight() const;
    // y of a minute in the content (top padding included).
    double yOfMinute(qint64 minute) const;

    // Where a card of a block or event shown from a start for a duration sits in content of the
    // width: from x 76 to 8 points before the right edge, top on the start's line.
    QRect cardRect(const MinuteSpan& shown, int contentWidth) const;

    friend bool operator==(const GridHours&, const GridHours&) = default;
};

// The minute of the day under a vertical position of a view whose top edge is startMinutes:
// y / pointsPerMinute truncated toward zero. Positions beyond what 64 bits hold saturate.
qint64 minuteAt(double y, qint64 startMinutes, double pointsPerMinute);

// Down to the quarter hour, truncating toward zero.
qint64 snapToQuarterHour(qint64 minute);

// The next colour index: (index, or 0 when absent) + 1, remainder 12 with the sign of the dividend.
qint64 nextColorIndex(std::optional<qint64> colorIndex);

} // namespace GridGeometry

} // namespace hourlet::grid
