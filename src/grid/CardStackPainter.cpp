#include "grid/CardStackPainter.h"

#include "grid/ForegroundImage.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace hourlet::grid {

namespace {

bool meets(const CardStackPainter::Card& card, int top, int bottom)
{
    return !card.place.isEmpty() && card.place.top() < bottom && card.place.bottom() + 1 > top;
}

// The columns every card spans, or none when they differ.
std::optional<std::pair<int, int>> sharedColumns(const QList<CardStackPainter::Card>& cards)
{
    if (cards.isEmpty())
        return std::nullopt;
    const std::pair<int, int> first(cards.first().place.left(), cards.first().place.right() + 1);
    for (const CardStackPainter::Card& card : cards) {
        if (card.place.left() != first.first || card.place.right() + 1 != first.second)
            return std::nullopt;
    }
    return first;
}

// One row of the wide image from the narrow one: the left end as it is, the repeated period, the
// right end as it is. Columns are device pixels counted from the cards' left edge.
void widenRow(const QRgb* narrow, int narrowWidth, QRgb* wide, int fromColumn, int toColumn, int fullWidth,
              int ends, int period)
{
    int column = fromColumn;
    QRgb* out = wide;
    const int leftEnd = std::min(toColumn, ends);
    if (column < leftEnd) {
        std::memcpy(out, narrow + column, sizeof(QRgb) * size_t(leftEnd - column));
        out += leftEnd - column;
        column = leftEnd;
    }
    const int middleEnd = std::min(toColumn, fullWidth - ends);
    if (column < middleEnd) {
        // One whole period in phase with the narrow image, then the filled part doubled until the
        // middle is full: the copied length stays a multiple of the period until the last copy.
        const int total = middleEnd - column;
        const int phase = (column - ends) % period;
        const int first = std::min(total, period - phase);
        std::memcpy(out, narrow + ends + phase, sizeof(QRgb) * size_t(first));
        int filled = first;
        if (filled < total && phase > 0) {
            const int rest = std::min(total - filled, phase);
            std::memcpy(out + filled, narrow + ends, sizeof(QRgb) * size_t(rest));
            filled += rest;
        }
        while (filled < total) {
            const int copy = std::min(filled, total - filled);
            std::memcpy(out + filled, out, sizeof(QRgb) * size_t(copy));
            filled += copy;
        }
        out += total;
        column = middleEnd;
    }
    if (column < toColumn) {
        const int shift = narrowWidth - fullWidth;
        std::memcpy(out, narrow + column + shift, sizeof(QRgb) * size_t(toColumn - column));
    }
}

} // namespace

void CardStackPainter::paint(QPainter& painter, const QRegion& exposed, const QList<Card>& cards)
{
    // Each part costs a stack of its own; a few distant parts (a block that moved) are cheaper
    // apart, many (a change all over the pane) together.
    constexpr int fewParts = 4;
    if (exposed.rectCount() > fewParts) {
        paint(painter, exposed.boundingRect(), cards);
        return;
    }
    for (const QRect& part : exposed)
        paint(painter, part, cards);
}

QImage CardStackPainter::paintCardImage(const Card& card, int width, int height, int scale) const
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    card.paint(painter, QRectF(0, 0, double(width) / scale, double(height) / scale));
    return image;
}

QImage CardStackPainter::cardImage(const Card& card, int width, int scale)
{
    const int height = card.place.height() * scale;
    if (card.look.isEmpty())
        return paintCardImage(card, width, height, scale);
    const ImageKey key{card.look, height, width, scale};
    if (const QImage* cached = m_images.object(key))
        return *cached;

    // Painted small, as small as whole periods allow, and then grown by repeating a period of its
    // columns and rows: the background repeats from top to bottom as it does from left to right.
    // A small paint is quick and stays clear of Qt's thread pool, and cards of a plain fill and
    // border share it whatever their length.
    const int endsSize = ends * scale;
    const int cardPeriod = (card.period > 0 ? card.period : period) * scale;
    const auto shortened = [&](int size) {
        return size < 2 * endsSize + 2 * cardPeriod ? size
                                                     : 2 * endsSize + cardPeriod + (size - 2 * endsSize) % cardPeriod;
    };
    const int smallWidth = shortened(width);
    const int smallHeight = shortened(height);
    const ImageKey smallKey{card.look, smallHeight, smallWidth, scale};
    QImage small;
    if (const QImage* cached = m_images.object(smallKey)) {
        small = *cached;
    } else {
        small = paintCardImage(card, smallWidth, smallHeight, scale);
        m_images.insert(smallKey, new QImage(small), std::max<qsizetype>(1, small.sizeInBytes() / 1024));
    }
    if (smallKey == key)
        return small;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (int row = 0; row < height; ++row) {
        int from;
        if (row < endsSize)
            from = row;
        else if (row >= height - endsSize)
            from = row - height + smallHeight;
        else
            from = endsSize + (row - endsSize) % cardPeriod;
        widenRow(reinterpret_cast<const QRgb*>(small.constScanLine(from)), smallWidth,
                 reinterpret_cast<QRgb*>(image.scanLine(row)), 0, width, width, endsSize, cardPeriod);
    }
    m_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void CardStackPainter::paintEachCard(QPainter& painter, const QRect& exposed, const QList<Card>& cards)
{
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    for (const Card& card : cards) {
        if (!meets(card, exposed.top(), exposed.bottom() + 1) || !card.place.intersects(exposed))
            continue;
        painter.save();
        card.paint(painter, QRectF(card.place));
        painter.restore();
    }
    painter.restore();
}

void CardStackPainter::paint(QPainter& painter, const QRect& exposed, const QList<Card>& cards)
{
    const std::optional<std::pair<int, int>> columns = sharedColumns(cards);
    const int scale = ForegroundImage::wholeScale(painter);
    if (!columns || scale == 0 || period <= 0 || ends < 0) {
        paintEachCard(painter, exposed, cards);
        return;
    }
    const auto [left, right] = *columns;
    const QRect target = exposed & QRect(left, exposed.top(), right - left, exposed.height());
    if (target.isEmpty())
        return;
    const int fullWidth = (right - left) * scale;
    const int endsWidth = ends * scale;
    const int periodWidth = period * scale;
    if (fullWidth < 2 * endsWidth + periodWidth) {
        paintEachCard(painter, exposed, cards);
        return;
    }

    // The narrow image is as much narrower as whole periods allow, so its right end lies in the
    // same phase of the pattern as the real one.
    const int narrowWidth = 2 * endsWidth + periodWidth + (fullWidth - 2 * endsWidth) % periodWidth;
    const int rows = target.height() * scale;
    QImage narrow(narrowWidth, rows, QImage::Format_ARGB32_Premultiplied);
    narrow.fill(Qt::transparent);
    narrow.setDevicePixelRatio(scale);
    {
        QPainter stack(&narrow);
        stack.translate(0, -target.top());
        for (const Card& card : cards) {
            if (!meets(card, target.top(), target.bottom() + 1))
                continue;
            const QImage image = cardImage(card, narrowWidth, scale);
            // Copied in bands of 64 rows: Qt hands a taller blend to its thread pool, and the
            // hand-over costs more than the copy.
            constexpr int band = 64;
            const int from = std::max(0, (target.top() - card.place.top()) * scale);
            const int to = std::min(image.height(), (target.bottom() + 1 - card.place.top()) * scale);
            for (int row = from; row < to; row += band) {
                const int rows = std::min(band, to - row);
                stack.drawImage(QRectF(0, card.place.top() + double(row) / scale, double(narrowWidth) / scale,
                                       double(rows) / scale),
                                image, QRectF(0, row, narrowWidth, rows));
            }
        }
    }

    // Widened straight onto the pane: the two ends as they are, the middle from a strip of whole
    // periods repeated across.
    const int fromColumn = (target.left() - left) * scale;
    const int toColumn = (target.right() + 1 - left) * scale;
    const auto copy = [&](const QImage& source, int sourceColumn, int column, int columns) {
        painter.drawImage(QRectF(left + double(column) / scale, target.top(), double(columns) / scale, target.height()),
                          source, QRectF(sourceColumn, 0, columns, rows));
    };
    if (fromColumn < endsWidth)
        copy(narrow, fromColumn, fromColumn, std::min(toColumn, endsWidth) - fromColumn);
    const int middleFrom = std::max(fromColumn, endsWidth);
    const int middleTo = std::min(toColumn, fullWidth - endsWidth);
    if (middleFrom < middleTo) {
        constexpr int stripColumns = 256;
        const int stripWidth = std::max(1, stripColumns / periodWidth) * periodWidth;
        QImage strip(stripWidth, rows, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < rows; ++y) {
            widenRow(reinterpret_cast<const QRgb*>(narrow.constScanLine(y)), narrowWidth,
                     reinterpret_cast<QRgb*>(strip.scanLine(y)), endsWidth, endsWidth + stripWidth,
                     2 * endsWidth + stripWidth,
                     endsWidth, periodWidth);
        }
        for (int column = middleFrom; column < middleTo;) {
            const int phase = (column - endsWidth) % periodWidth;
            const int columns = std::min(stripWidth - phase, middleTo - column);
            copy(strip, phase, column, columns);
            column += columns;
        }
    }
    const int rightFrom = std::max(fromColumn, fullWidth - endsWidth);
    if (rightFrom < toColumn)
        copy(narrow, rightFrom - fullWidth + narrowWidth, rightFrom, toColumn - rightFrom);
}

} // namespace hourlet::grid
