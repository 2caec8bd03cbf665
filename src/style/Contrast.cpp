/*
 * Computes the relative luminance and contrast ratio of colours, and mixes two colours channel by
 * channel, alpha included. contrastingTone combines these: it steps from a background towards a
 * foreground until the mix stands out enough.
 */
#include "style/Contrast.h"

#include <algorithm>
#include <cmath>

namespace hourlet::style {

namespace {

double linear(double channel)
{
    // Undoes the sRGB gamma: very dark channels are scaled linearly, and the rest follow a 2.4
    // power curve.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor mixColors(const QColor& from, const QColor& to, double amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto channel = [amount](float x, float y) { return float(x + (y - x) * amount); };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()), channel(a.blueF(), b.blueF()),
                            channel(a.alphaF(), b.alphaF()));
}

QColor contrastingTone(const QColor& background, const QColor& foreground, double ratio)
{
    // Tries mixes at 5%, 10% and so on up to 95% of the way. 0% would be the background itself,
    // and 100% is the fallback after the loop.
    for (int step = 1; step < 20; ++step) {
        const QColor tone = mixColors(background, foreground, step / 20.0);
        if (contrastRatio(tone, background) >= ratio)
            return tone;
    }
    return foreground;
}

} // namespace hourlet::style
