/*
 * Implements the shared fonts and colours. Fonts start from the application font and are set to a
 * pixel size. The text greys and grid line are the palette's window text at a lower alpha,
 * slightly different for dark and light palettes. The fixed backgrounds and reds are adaptive
 * pairs made once on first use. scaledFont multiplies a base size by a text scale before passing
 * it to systemFont.
 */
#include "style/Theme.h"

#include "style/ColorAlpha.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

namespace hourlet::style {

namespace {

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

} // namespace

namespace Theme {

QFont systemFont(double pointSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Sizes are in device-independent pixels, as the geometry is; a point size would grow them
    // by the screen's 96/72 ratio.
    font.setPixelSize(std::max(1, int(std::lround(pointSize))));
    font.setWeight(weight);
    // Italic is cleared so an italic application font does not carry into the views.
    font.setItalic(false);
    return font;
}

QFont dateHeaderFont()
{
    return systemFont(24, QFont::Bold);
}

QFont bodyFont()
{
    return systemFont(12, QFont::Normal);
}

QFont summaryFont()
{
    return systemFont(12, QFont::DemiBold);
}

QColor primaryText(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryText(const QPalette& palette)
{
    // withAlpha replaces any alpha the palette's text colour had, so the result is fixed even for
    // a see-through text colour.
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.55 : 0.5);
}

QColor tertiaryText(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.25 : 0.26);
}

QColor gridLine(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.15 : 0.1);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor systemGrey(const QPalette& palette)
{
    static const AdaptiveColor grey{rgb(152, 152, 157), rgb(142, 142, 147)};
    return grey.resolve(palette);
}

const AdaptiveColor& sidebarBackground()
{
    static const AdaptiveColor color{rgb(41, 41, 41), rgb(248, 248, 249)};
    return color;
}

const AdaptiveColor& gridBackground()
{
    static const AdaptiveColor color{rgb(44, 44, 45), rgb(255, 255, 255)};
    return color;
}

const AdaptiveColor& warningRed()
{
    static const AdaptiveColor color{rgb(255, 69, 58), rgb(255, 59, 48)};
    return color;
}

const AdaptiveColor& nowLineRed()
{
    // The now line shares the warning red, so changing one changes both.
    return warningRed();
}

const QColor& inboxColor()
{
    static const QColor color = QColor::fromRgbF(0.33f, 0.55f, 0.93f);
    return color;
}

const QColor& todayColor()
{
    static const QColor color = QColor::fromRgbF(0.95f, 0.75f, 0.25f);
    return color;
}

const QColor& upcomingColor()
{
    static const QColor color = QColor::fromRgbF(0.90f, 0.42f, 0.35f);
    return color;
}

const QColor& anytimeColor()
{
    static const QColor color = QColor::fromRgbF(0.35f, 0.72f, 0.78f);
    return color;
}

const QColor& somedayColor()
{
    static const QColor color = QColor::fromRgbF(0.82f, 0.68f, 0.45f);
    return color;
}

} // namespace Theme

QFont scaledFont(double basePointSize, double textScale, QFont::Weight weight)
{
    // Example: a base of 12 at text scale 1.25 becomes 15 px.
    return Theme::systemFont(basePointSize * textScale, weight);
}

} // namespace hourlet::style
