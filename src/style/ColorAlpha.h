#pragma once

#include <QColor>

namespace hourlet::style {

// Two ways to make a colour see-through, easy to mix up:

// The colour with exactly this alpha (0 to 1), whatever alpha it had.
inline QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The colour at this fraction of its own alpha: a half-transparent colour at 0.5 ends at a quarter.
inline QColor withAlphaScaled(QColor color, double factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace hourlet::style
