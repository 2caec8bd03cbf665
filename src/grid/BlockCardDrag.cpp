#include "grid/BlockCardDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hourlet::grid {

namespace {

// Blocks from another machine may carry any 64-bit values; sums stop at the ends of the range
// instead of wrapping.
qint64 add(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 subtract(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// The translation in whole minutes, cut toward zero, and then to whole steps, cut toward zero:
// 20 points down is 12 minutes and so no step; 30 points up is -18 minutes and so -15.
qint64 snappedMinutes(double translation)
{
    const double minutes = std::trunc(translation / BlockCardMetrics::pointsPerMinute);
    constexpr double bound = 1e15; // far beyond any screen, well inside 64 bits
    const auto q = qint64(std::clamp(minutes, -bound, bound));
    return BlockCardMetrics::snapGrid * (q / BlockCardMetrics::snapGrid);
}

} // namespace

namespace BlockCardMetrics {

double height(qint64 duration)
{
    return double(duration) * pointsPerMinute;
}

double cornerRadius(qint64 duration)
{
    return std::min(height(duration) / 6, 8.0);
}

double edgeZone(qint64 duration)
{
    return std::min(height(duration) / 4, 12.0);
}

} // namespace BlockCardMetrics

BlockDrag::BlockDrag(qint64 start, qint64 duration)
    : m_start(start)
    , m_duration(duration)
{
}

DragMode BlockDrag::modeAt(double y, qint64 duration)
{
    const double h = BlockCardMetrics::height(duration);
    const double e = BlockCardMetrics::edgeZone(duration);
    if (y < e)
        return DragMode::resizeTop;
    if (y > h - e)
        return DragMode::resizeBottom;
    return DragMode::move;
}

void BlockDrag::change(double pressY, double translation)
{
    if (m_mode == DragMode::none)
        m_mode = modeAt(pressY, m_duration);
    m_translation = translation;
}

double BlockDrag::previewOffset() const
{
    const double shrinkLimit = BlockCardMetrics::height(subtract(m_duration, BlockCardMetrics::minDuration));
    switch (m_mode) {
    case DragMode::move:
        return m_translation;
    case DragMode::resizeTop:
        return std::min(m_translation, shrinkLimit);
    case DragMode::resizeBottom:
    case DragMode::none:
        break;
    }
    return 0;
}

double BlockDrag::previewHeight() const
{
    const double h = BlockCardMetrics::height(m_duration);
    const double shrinkLimit = BlockCardMetrics::height(subtract(m_duration, BlockCardMetrics::minDuration));
    const double shortest = BlockCardMetrics::height(BlockCardMetrics::minDuration);
    switch (m_mode) {
    case DragMode::resizeTop:
        return std::max(h - std::min(shrinkLimit, m_translation), shortest);
    case DragMode::resizeBottom:
        return std::max(h + std::max(-shrinkLimit, m_translation), shortest);
    case DragMode::move:
    case DragMode::none:
        break;
    }
    return h;
}

BlockDragResult BlockDrag::finish()
{
    const qint64 m = BlockCardMetrics::minDuration;
    const qint64 delta = snappedMinutes(m_translation);
    BlockDragResult result{m_mode, m_start, m_duration};
    switch (m_mode) {
    case DragMode::move:
        result.start = std::max<qint64>(0, add(m_start, delta));
        break;
    case DragMode::resizeTop: {
        // The top may come down only until the block is as short as allowed; its end stays.
        const qint64 topDelta = std::min(subtract(m_duration, m), delta);
        result.start = std::max<qint64>(0, add(m_start, topDelta));
        result.duration = std::max(m, subtract(m_duration, topDelta));
        break;
    }
    case DragMode::resizeBottom:
        result.duration = std::max(m, add(m_duration, delta));
        break;
    case DragMode::none:
        break;
    }
    m_mode = DragMode::none;
    m_translation = 0;
    return result;
}

} // namespace hourlet::grid
