#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace hourlet::grid {

// What a card draws over its background that changes seldom (its texts), kept as an image in
// device pixels and copied onto the card at each repaint. Drawing the glyphs of a crowded day
// anew at each repaint cost more than all the rest of the repaint together.
class ForegroundImage {
public:
    using Draw = std::function<void(QPainter& painter)>;

    // Paints what draw() paints inside bounds (the painter's coordinates; nothing outside it
    // shows). The image is kept while the bounds, the painter's pixel scale and the key stay the
    // same: the key names everything else draw() depends on. A painter that does not map points
    // onto whole pixels (a fractional or rotated scale) is drawn on directly.
    void paint(QPainter& painter, const QRectF& bounds, const QString& key, const Draw& draw);
    // Drops the image, so the next paint draws afresh.
    void clear();

    // The device pixels per point of the painter when it maps points onto whole pixels, else 0.
    static int wholeScale(const QPainter& painter);

private:
    QImage m_image;
    QRect m_pixels; // the image's place in device pixels, the painter's origin at 0, 0
    int m_scale = 0;
    QString m_key;
};

} // namespace hourlet::grid
