/*
 * Decides whether a palette is dark and, from that, picks an adaptive colour's dark or light
 * value. hsbColor builds opaque colours from hue, saturation and brightness fractions, and
 * adaptiveHSBColor builds both values at one hue.
 */
#include "style/AdaptiveColor.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace hourlet::style {

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

bool isDark(const QWidget* widget)
{
    // With a null widget the application palette decides instead.
    return isDark(widget ? widget->palette() : QApplication::palette());
}

const QColor& AdaptiveColor::resolve(const QPalette& palette) const
{
    return resolve(isDark(palette));
}

const QColor& AdaptiveColor::resolve(const QWidget* widget) const
{
    return resolve(isDark(widget));
}

QColor hsbColor(double hue, double saturation, double brightness)
{
    return QColor::fromHsvF(float(hue), float(saturation), float(brightness), 1.0f);
}

AdaptiveColor adaptiveHSBColor(double hue, double darkSaturation, double darkBrightness,
                               double lightSaturation, double lightBrightness)
{
    return {hsbColor(hue, darkSaturation, darkBrightness), hsbColor(hue, lightSaturation, lightBrightness)};
}

} // namespace hourlet::style
