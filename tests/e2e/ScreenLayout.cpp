#include "ScreenLayout.h"

#include <QHash>

#include <cmath>
#include <cstdlib>

namespace hourlet::e2e {

namespace {

constexpr double pointsPerMinute = 1.6;
constexpr int hourSpacing = 96;
constexpr int lineStartInContent = 72;

int luminance(QRgb colour)
{
    return (299 * qRed(colour) + 587 * qGreen(colour) + 114 * qBlue(colour)) / 1000;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The most common colour of a row between two columns.
QRgb rowBackground(const QImage& image, int y, int left, int right)
{
    QHash<QRgb, int> counts;
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = left; x < right; ++x)
        ++counts[line[x] | 0xff000000];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

} // namespace

QPoint GridPlacement::pointAt(qint64 minute, int x) const
{
    return QPoint(contentLeft + x, int(std::lround(firstLineY + double(minute - startMinute) * pointsPerMinute)));
}

double GridPlacement::minuteAt(double y) const
{
    return double(startMinute) + (y - firstLineY) / pointsPerMinute;
}

std::optional<GridPlacement> locateGrid(const QImage& window, qint64 startMinute)
{
    if (window.isNull())
        return std::nullopt;
    const QImage image = window.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    // Sample the right half, less the scroll bar: the hour lines cross it, block cards may not
    // yet be there, and the task list never is.
    const int left = width / 2;
    const int right = width - 30;
    // A row counts as a solid line when nearly all of it differs from the pane's background
    // (taken a few rows further down, where nothing but grid is drawn) in one same colour.
    QList<int> solid;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const QRgb first = line[left];
        int same = 0;
        for (int x = left; x < right; ++x)
            same += near(line[x], first, 2) ? 1 : 0;
        if (same < (right - left) * 97 / 100)
            continue;
        // Differs from the rows three pixels above and below: a line, not a plain area.
        const auto* above = reinterpret_cast<const QRgb*>(image.constScanLine(std::max(0, y - 3)));
        const auto* below = reinterpret_cast<const QRgb*>(image.constScanLine(std::min(image.height() - 1, y + 3)));
        // The lines are faint (a few levels off the background), so "differs" is any change.
        if (near(above[left], first, 2) || near(below[left], first, 2))
            continue;
        solid.append(y);
    }
    // Group adjacent rows (an anti-aliased line covers two) into one line at their middle.
    QList<double> lines;
    for (int i = 0; i < solid.size();) {
        int j = i;
        while (j + 1 < solid.size() && solid[j + 1] == solid[j] + 1)
            ++j;
        lines.append((solid[i] + solid[j]) / 2.0);
        i = j + 1;
    }
    for (int i = 0; i < lines.size(); ++i) {
        int run = 1;
        double previous = lines[i];
        for (int j = i + 1; j < lines.size(); ++j) {
            const double gap = lines[j] - previous;
            if (std::abs(gap - hourSpacing) <= 1.0) {
                ++run;
                previous = lines[j];
            } else if (gap > hourSpacing + 1) {
                break;
            }
        }
        if (run < 3)
            continue;
        GridPlacement placement;
        placement.firstLineY = lines[i];
        placement.lineCount = run;
        placement.startMinute = startMinute;
        // Walk the first line leftwards to where it starts.
        const int y = int(std::floor(lines[i]));
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const QRgb colour = line[left];
        int x = left;
        while (x > 0 && near(line[x - 1], colour, 1))
            --x;
        placement.contentLeft = x - lineStartInContent;
        x = left;
        while (x + 1 < width && near(line[x + 1], colour, 1))
            ++x;
        placement.contentRight = x + 1;
        return placement;
    }
    return std::nullopt;
}

QList<QRect> inkBands(const QImage& window, int left, int right, int top, int minimumContrast)
{
    QList<QRect> bands;
    if (window.isNull())
        return bands;
    const QImage image = window.convertToFormat(QImage::Format_RGB32);
    left = std::max(0, left);
    right = std::min(image.width(), right);
    int bandTop = -1;
    int bandLeft = right;
    int bandRight = left;
    for (int y = top; y <= image.height(); ++y) {
        bool ink = false;
        if (y < image.height()) {
            const QRgb background = rowBackground(image, y, left, right);
            const int backgroundLuminance = luminance(background);
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = left; x < right; ++x) {
                if (std::abs(luminance(line[x]) - backgroundLuminance) >= minimumContrast) {
                    ink = true;
                    bandLeft = std::min(bandLeft, x);
                    bandRight = std::max(bandRight, x);
                }
            }
        }
        if (ink && bandTop < 0)
            bandTop = y;
        if (!ink && bandTop >= 0) {
            bands.append(QRect(QPoint(bandLeft, bandTop), QPoint(bandRight, y - 1)));
            bandTop = -1;
            bandLeft = right;
            bandRight = left;
        }
        if (!ink && bandTop < 0) {
            bandLeft = right;
            bandRight = left;
        }
    }
    return bands;
}

double shareOfColour(const QImage& window, const QRect& area, QRgb colour, int tolerance)
{
    const QImage image = window.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return 0;
    int matching = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            matching += near(line[x], colour, tolerance) ? 1 : 0;
    }
    return double(matching) / (double(inside.width()) * inside.height());
}

} // namespace hourlet::e2e
