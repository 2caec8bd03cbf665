#include "grid/DiagonalStripes.h"

#include <QPainterPathStroker>

#include <cmath>

namespace hourlet::grid {

namespace {

// More stripes than any screen can show only come from a near-zero spacing; they are cut here
// instead of building a path that never ends.
constexpr double maximumStripes = 100000;

} // namespace

QPainterPath DiagonalStripes::centreLines(const QRectF& rect) const
{
    QPainterPath lines;
    if (!(spacing > 0) || !std::isfinite(spacing))
        return lines;
    const double w = rect.width(), h = rect.height();
    const double count = std::trunc((w + h) / spacing);
    if (!std::isfinite(count) || count < 0)
        return lines;
    const int n = int(std::min(count, maximumStripes));
    for (int i = 0; i <= n; ++i) {
        lines.moveTo(rect.left() + i * spacing, rect.top());
        lines.lineTo(rect.left() + i * spacing - h, rect.top() + h);
    }
    return lines;
}

QPainterPath DiagonalStripes::path(const QRectF& rect) const
{
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(centreLines(rect));
}

} // namespace hourlet::grid
