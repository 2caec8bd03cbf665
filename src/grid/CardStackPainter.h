#pragma once

#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>

class QPainter;

namespace hourlet::grid {

// Paints the backgrounds of a stack of cards that all span the same columns, in stacking order.
//
// The grid's cards do not make room for one another, so on a crowded day tens of translucent
// cards cover each pixel, and painting them one by one costs as much as all of them together.
// But every card of a layer spans the same columns, and away from its left and right ends a card's
// background looks the same in every column of a row, up to a pattern that repeats every `period`
// points (dashes, hatching). So the stack is painted once, with the cards' own painting code, into
// a narrow image (the left end, one period, the right end) and then widened by copying the ends and
// repeating the period. The cost no longer grows with the depth of the stack.
class CardStackPainter {
public:
    // Paints one card's background into the rectangle, as the card would at that size.
    using PaintCard = std::function<void(QPainter& painter, const QRectF& rect)>;
    struct Card {
        QRect place;
        PaintCard paint;
        // Cards with the same look paint the same at the same size; their image is made once.
        // Empty: painted afresh each time.
        QString look;
        // Points after which this card's background repeats, across and down, away from its
        // ends: 1 for a plain fill and border; none: the stack's period, which it must divide.
        int period = 0;
    };

    int period = 1; // points after which every card's background repeats, left to right and down
    // Points at either end that may differ from the repeated pattern: corners, side bars, the ends
    // of the hatching.
    int ends = 10;

    // Paints the cards, the first lowest, where they meet the exposed rectangle. Cards that do not
    // all span the same columns are painted one by one.
    void paint(QPainter& painter, const QRect& exposed, const QList<Card>& cards);
    // The same for each part of an exposed region; a region of many parts is painted as one
    // rectangle, the painter's clip keeping the rest.
    void paint(QPainter& painter, const QRegion& exposed, const QList<Card>& cards);
    // The same, each card at its place in turn: for a painter the narrow image cannot be copied
    // through pixel for pixel (a fractional or rotated scale), and the measure of the above.
    static void paintEachCard(QPainter& painter, const QRect& exposed, const QList<Card>& cards);

private:
    struct ImageKey {
        QString look;
        int height = 0; // device pixels, as the width
        int width = 0;
        int scale = 0;
        bool operator==(const ImageKey&) const = default;
        friend size_t qHash(const ImageKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.look, key.height, key.width, key.scale);
        }
    };

    // One card's background at the narrow width, painted as short as its pattern allows.
    struct Pattern {
        QImage image;
        int height = 0; // the card's own, in device pixels
        int ends = 0;   // rows at the top and the bottom taken as they are
        int period = 0; // rows repeated between them
        // The image's row that row of the card shows.
        int sourceRow(int row) const;
    };
    Pattern cardPattern(const Card& card, int width, int scale);
    QImage paintCardImage(const Card& card, int width, int height, int scale) const;

    QCache<ImageKey, QImage> m_images{16 * 1024}; // kilobytes
};

} // namespace hourlet::grid
