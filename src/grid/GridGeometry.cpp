#include "grid/GridGeometry.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hourlet::grid::GridGeometry {

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// Widget coordinates are ints and Qt refuses sizes past QWIDGETSIZE_MAX; a grid that tall only
// comes from absurd hour settings, which then draw cut off instead of wrapping around.
int toCoordinate(double value)
{
    const double limit = QWIDGETSIZE_MAX;
    return int(std::lround(std::clamp(value, -limit, limit)));
}

} // namespace

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

qint64 saturatingSubtract(qint64 a, qint64 b)
{
    qint64 difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? int64Max : int64Min;
    return difference;
}

qint64 saturatingMultiply(qint64 a, qint64 b)
{
    qint64 product;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) == (b < 0) ? int64Max : int64Min;
    return product;
}

GridHours GridHours::fromHours(qint64 startHour, qint64 endHour)
{
    return {saturatingMultiply(startHour, 60), saturatingMultiply(endHour, 60)};
}

MinuteSpan GridHours::clamp(qint64 start, qint64 duration) const
{
    const qint64 s = std::max(firstMinute, std::min(saturatingSubtract(endMinute, minimumBlockMinutes), start));
    // The end follows the start that was asked for, so a block cut at the top keeps its end.
    const qint64 e = std::max(saturatingAdd(s, minimumBlockMinutes), std::min(endMinute, saturatingAdd(start, duration)));
    return {s, saturatingSubtract(e, s)};
}

qint64 GridHours::clampStart(qint64 newStart, qint64 duration) const
{
    return std::max(firstMinute, std::min(saturatingSubtract(endMinute, duration), newStart));
}

QList<PositionedEvent> GridHours::positionedEvents(const QList<sources::CalendarEvent>& events) const
{
    QList<PositionedEvent> positioned;
    for (const sources::CalendarEvent& event : events) {
        if (event.isAllDay)
            continue;
        const qint64 lo = std::max(event.startMinutes, firstMinute);
        const qint64 hi = std::min(endMinute, saturatingAdd(event.startMinutes, event.duration));
        if (lo >= hi)
            continue;
        sources::CalendarEvent clamped = event;
        clamped.startMinutes = lo;
        clamped.duration = saturatingSubtract(hi, lo);
        positioned.append({event.id, clamped, event.startMinutes, event.duration});
    }
    return positioned;
}

double GridHours::gridHeight() const
{
    return std::max(0.0, (double(endMinute) - double(firstMinute)) * pointsPerMinute);
}

double GridHours::contentHeight() const
{
    return gridHeight() + topPadding + bottomPadding;
}

double GridHours::yOfMinute(qint64 minute) const
{
    return topPadding + (double(minute) - double(firstMinute)) * pointsPerMinute;
}

QRect GridHours::cardRect(const MinuteSpan& shown, int contentWidth) const
{
    // Both edges are rounded from their own minute, so cards that meet on a minute share a row
    // of pixels instead of overlapping or leaving a gap.
    const int top = toCoordinate(yOfMinute(shown.start));
    const int bottom = toCoordinate(yOfMinute(saturatingAdd(shown.start, shown.duration)));
    const int width = std::max(0, contentWidth - cardLeft - cardRightInset);
    return QRect(cardLeft, top, width, std::max(0, bottom - top));
}

qint64 minuteAt(double y, qint64 startMinutes, double pointsPerMinute)
{
    const double offset = std::trunc(y / pointsPerMinute);
    qint64 minutes = 0;
    if (std::isnan(offset))
        minutes = 0;
    else if (offset >= 9.2e18)
        minutes = int64Max;
    else if (offset <= -9.2e18)
        minutes = int64Min;
    else
        minutes = qint64(offset);
    return saturatingAdd(startMinutes, minutes);
}

qint64 snapToQuarterHour(qint64 minute)
{
    return (minute / 15) * 15;
}

qint64 nextColorIndex(std::optional<qint64> colorIndex)
{
    const qint64 index = colorIndex.value_or(0);
    // index + 1 overflows only at the largest index; its remainder is taken first, which gives the
    // same result for every index that is not negative.
    if (index >= 0)
        return (index % paletteSize + 1) % paletteSize;
    return (index + 1) % paletteSize;
}

} // namespace hourlet::grid::GridGeometry
