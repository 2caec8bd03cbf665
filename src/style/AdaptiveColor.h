#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace hourlet::style {

// A colour with one value for a dark and one for a light appearance. Which one applies is decided
// when it is painted, from the palette of the widget being painted, so a palette change (the
// appearance setting, or the desktop switching) repaints with the other value.
struct AdaptiveColor {
    QColor dark;
    QColor light;

    const QColor& resolve(bool isDark) const { return isDark ? dark : light; }
    const QColor& resolve(const QPalette& palette) const;
    const QColor& resolve(const QWidget* widget) const;
};

// A palette is dark when its window colour is darker than its text colour.
bool isDark(const QPalette& palette);
bool isDark(const QWidget* widget);

// A colour given as hue, saturation and brightness, each 0 to 1, opacity 1.
QColor hsbColor(double hue, double saturation, double brightness);

// Both triples share the hue.
AdaptiveColor adaptiveHSBColor(double hue, double darkSaturation, double darkBrightness,
                               double lightSaturation, double lightBrightness);

} // namespace hourlet::style
