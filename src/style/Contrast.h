#pragma once

#include <QColor>

namespace hourlet::style {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white), as accessibility guidelines
// define it.
double relativeLuminance(const QColor& color);

// The contrast ratio of two colours, 1 (none) to 21 (black on white); the order does not matter.
double contrastRatio(const QColor& first, const QColor& second);

// The colour that lies `amount` (0..1) of the way from `from` to `to`.
QColor mixColors(const QColor& from, const QColor& to, double amount);

// The colour closest to `background`, on the way from it to `foreground`, that stands out from
// it by at least `ratio`; `foreground` itself when nothing nearer does.
QColor contrastingTone(const QColor& background, const QColor& foreground, double ratio);

} // namespace hourlet::style
