#include "grid/CardStackPainter.h"

#include "grid/LayerImage.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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

// Premultiplied colours, one over the other, rounded as Qt's raster engine rounds them.
inline QRgb multiplied(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

void blendRow(QRgb* destination, const QRgb* source, int count)
{
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time, with the same rounding: x * a / 255 as (t + t / 256 + 128) / 256.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(0xff);
    for (; i + 4 <= count; i += 4) {
        const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        // 255 - alpha of each source pixel, in all four 16-bit lanes of that pixel.
        __m128i alpha = _mm_srli_epi32(over, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        const auto scaled = [&](__m128i pixels, __m128i inverse) {
            __m128i t = _mm_mullo_epi16(pixels, inverse);
            t = _mm_add_epi16(t, _mm_add_epi16(_mm_srli_epi16(t, 8), half));
            return _mm_srli_epi16(t, 8);
        };
        const __m128i alphaLow = _mm_sub_epi16(full, _mm_shufflelo_epi16(_mm_shufflehi_epi16(_mm_unpacklo_epi32(alpha, alpha), 0xa0), 0xa0));
        const __m128i alphaHigh = _mm_sub_epi16(full, _mm_shufflelo_epi16(_mm_shufflehi_epi16(_mm_unpackhi_epi32(alpha, alpha), 0xa0), 0xa0));
        const __m128i low = scaled(_mm_unpacklo_epi8(under, zero), alphaLow);
        const __m128i high = scaled(_mm_unpackhi_epi8(under, zero), alphaHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi8(over, _mm_packus_epi16(low, high)));
    }
#endif
    for (; i < count; ++i) {
        const QRgb over = source[i];
        const uint alpha = qAlpha(over);
        if (alpha == 255)
            destination[i] = over;
        else if (alpha != 0)
            destination[i] = over + multiplied(destination[i], 255 - alpha);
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

CardStackPainter::Pattern CardStackPainter::cardPattern(const Card& card, int width, int scale)
{
    const int height = card.place.height() * scale;
    if (card.look.isEmpty())
        return {paintCardImage(card, width, height, scale), height, 0, 0};

    // Painted small, as small as whole periods allow: the background repeats from top to bottom
    // as it does from left to right, so its rows are taken from the small image by repeating a
    // period of them. A small paint is quick and stays clear of Qt's thread pool, and cards of
    // a plain fill and border share it whatever their length.
    const int endsSize = ends * scale;
    const int cardPeriod = (card.period > 0 ? card.period : period) * scale;
    const int smallHeight = height < 2 * endsSize + 2 * cardPeriod
                                ? height
                                : 2 * endsSize + cardPeriod + (height - 2 * endsSize) % cardPeriod;
    const ImageKey key{card.look, smallHeight, width, scale};
    if (const QImage* cached = m_images.object(key))
        return {*cached, height, endsSize, cardPeriod};
    QImage small = paintCardImage(card, width, smallHeight, scale);
    m_images.insert(key, new QImage(small), std::max<qsizetype>(1, small.sizeInBytes() / 1024));
    return {small, height, endsSize, cardPeriod};
}

int CardStackPainter::Pattern::sourceRow(int row) const
{
    const int smallHeight = image.height();
    if (smallHeight == height || row < ends)
        return row;
    if (row >= height - ends)
        return row - height + smallHeight;
    return ends + (row - ends) % period;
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
    const int scale = LayerImage::wholeScale(painter);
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
    for (const Card& card : cards) {
        if (!meets(card, target.top(), target.bottom() + 1))
            continue;
        const Pattern pattern = cardPattern(card, narrowWidth, scale);
        // Blended row by row here: a few hundred cards, each drawn by a painter call of its own,
        // cost a painter's set-up per card and row band, more than the blending itself.
        const int offset = (card.place.top() - target.top()) * scale;
        const int from = std::max(0, -offset);
        const int to = std::min(pattern.height, rows - offset);
        for (int row = from; row < to; ++row) {
            blendRow(reinterpret_cast<QRgb*>(narrow.scanLine(row + offset)),
                     reinterpret_cast<const QRgb*>(pattern.image.constScanLine(pattern.sourceRow(row))), narrowWidth);
        }
    }

    // Widened straight onto the pane: the two ends as they are, the middle from a strip of whole
    // periods repeated across.
    const int fromColumn = (target.left() - left) * scale;
    const int toColumn = (target.right() + 1 - left) * scale;
    // In bands of 64 pixel rows: Qt hands a taller copy to its thread pool, and the hand-over
    // costs more than the copy.
    const auto copy = [&](const QImage& source, int sourceColumn, int column, int columns) {
        constexpr int band = 64;
        for (int row = 0; row < rows; row += band) {
            const int count = std::min(band, rows - row);
            painter.drawImage(QRectF(left + double(column) / scale, target.top() + double(row) / scale,
                                     double(columns) / scale, double(count) / scale),
                              source, QRectF(sourceColumn, row, columns, count));
        }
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
