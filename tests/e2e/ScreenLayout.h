#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace hourlet::e2e {

// Where the hour grid of a main-window screenshot lies, found from its own drawing: the solid
// full-hour lines, 96 pixels apart, which start 72 pixels right of the grid's content.
struct GridPlacement {
    int contentLeft = 0;   // x of the grid content's left edge in the image
    int contentRight = 0;  // x just past the right end of the hour lines
    double firstLineY = 0; // y of the first (start-hour) line in the image
    int lineCount = 0;     // full-hour lines found in the run
    qint64 startMinute = 0;

    // A point in the image at the given minute of the day, `x` points right of the content edge.
    QPoint pointAt(qint64 minute, int x) const;
    // The minute of the day at a y of the image.
    double minuteAt(double y) const;
};
std::optional<GridPlacement> locateGrid(const QImage& window, qint64 startMinute);

// Rows of an image, within the columns given, that hold something drawn apart from the
// background (text, symbols): runs of such rows, top to bottom. Faint fills such as a hover
// highlight do not count.
QList<QRect> inkBands(const QImage& image, int left, int right, int top = 0, int minimumContrast = 60);

// The share of the pixels of an area whose colour lies within `tolerance` of the given one.
double shareOfColour(const QImage& image, const QRect& area, QRgb colour, int tolerance);

} // namespace hourlet::e2e
