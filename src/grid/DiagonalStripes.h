#pragma once

#include <QPainterPath>
#include <QRectF>

namespace hourlet::grid {

// Hatching at 45 degrees, from upper right to lower left, covering a rectangle: the outline of
// the stripes, so that filling the path paints them.
struct DiagonalStripes {
    double spacing = 6;   // horizontal distance between stripes
    double lineWidth = 1.5;

    // The centre lines of the stripes, (i * spacing, 0) to (i * spacing - h, h) for i from 0 to
    // (w + h) / spacing, relative to the rectangle's top-left corner. None for a spacing that is
    // not positive.
    QPainterPath centreLines(const QRectF& rect) const;
    // The centre lines stroked with lineWidth (flat caps, miter joins).
    QPainterPath path(const QRectF& rect) const;
};

} // namespace hourlet::grid
