#include "grid/CardStackPainter.h"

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

int CardStackPainter::wholeScale(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale)
        return 0;
    const double scale = device.m11();
    const int whole = int(std::lround(scale));
    const bool onPixels = whole >= 1 && scale == whole && device.m22() == whole
                          && device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    return onPixels ? whole : 0;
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

void CardStackPainter::paint(QPainter& painter, const QRect& exposed, const QList<Card>& cards) const
{
    const std::optional<std::pair<int, int>> columns = sharedColumns(cards);
    const int scale = wholeScale(painter);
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
        const double narrowPoints = narrowWidth / scale;
        for (const Card& card : cards) {
            if (!meets(card, target.top(), target.bottom() + 1))
                continue;
            stack.save();
            card.paint(stack, QRectF(0, card.place.top(), narrowPoints, card.place.height()));
            stack.restore();
        }
    }

    const int fromColumn = (target.left() - left) * scale;
    const int toColumn = (target.right() + 1 - left) * scale;
    QImage wide(toColumn - fromColumn, rows, QImage::Format_ARGB32_Premultiplied);
    wide.setDevicePixelRatio(scale);
    for (int y = 0; y < rows; ++y) {
        widenRow(reinterpret_cast<const QRgb*>(narrow.constScanLine(y)), narrowWidth,
                 reinterpret_cast<QRgb*>(wide.scanLine(y)), fromColumn, toColumn, fullWidth, endsWidth, periodWidth);
    }
    painter.drawImage(QPointF(target.topLeft()), wide);
}

} // namespace hourlet::grid
