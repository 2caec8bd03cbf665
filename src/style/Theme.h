#pragma once

#include "style/AdaptiveColor.h"

#include <QColor>
#include <QFont>

class QPalette;

namespace hourlet::style {

// The shared fonts and colours of the views. Fixed colours and the adaptive greys are made once and
// shared; colours that follow the toolkit (text, separators, accent) are read from the palette of
// the widget being painted, so they change with the appearance.
namespace Theme {

// The system typeface at a size in points (device-independent pixels) and a weight.
QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);

QFont dateHeaderFont(); // 24, bold
QFont bodyFont();       // 12, regular
QFont summaryFont();    // 12, semibold

QColor primaryText(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor gridLine(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor systemGrey(const QPalette& palette);

const AdaptiveColor& sidebarBackground();
const AdaptiveColor& gridBackground();
const AdaptiveColor& warningRed();
const AdaptiveColor& nowLineRed();

const QColor& inboxColor();
const QColor& todayColor();
const QColor& upcomingColor();
const QColor& anytimeColor();
const QColor& somedayColor();

} // namespace Theme

// Base size times the main window's text scale; views outside the main window pass 1.0.
QFont scaledFont(double basePointSize, double textScale, QFont::Weight weight = QFont::Normal);

} // namespace hourlet::style
