#pragma once

#include <QImage>
#include <QList>
#include <QRegion>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace hourlet::grid {

// What one layer of the grid paints, kept as an image in device pixels and copied at each repaint.
//
// A crowded day costs tens of milliseconds to paint from scratch and a fraction of one to copy.
// The image is kept for one widget size, one pixel scale and one key (everything else the whole
// layer depends on: colours, fonts, hours, time format); a change of any of them makes it anew.
// A change that touches some rows only (a block moved, an event added) marks those rows stale,
// and the next paint that shows them paints them again; the rest of the image stays.
class LayerImage {
public:
    // Paints the layer's rows inside the rectangle (full width, in points) from scratch; the
    // painter is clipped to it and, for a transparent layer, the rows are cleared first.
    using Render = std::function<void(QPainter& painter, const QRect& rows)>;

    // opaque: the layer covers every pixel (copied as it is); else it is drawn over what lies below.
    explicit LayerImage(bool opaque) : m_opaque(opaque) {}

    // Paints the exposed part of a widget of this size from the image, first bringing the stale
    // rows it shows up to date. A painter that does not map points onto whole pixels (a fractional
    // or rotated scale) gets the layer painted directly.
    void paint(QPainter& painter, const QRegion& exposed, QSize size, const QString& key, const Render& render);

    // Rows from top to bottom (points, bottom excluded) that must be painted again.
    void invalidateRows(int top, int bottom);
    void invalidate();
    // Drops every image.
    void clear();

    // The device pixels per point of the painter when it maps points onto whole pixels, else 0:
    // only then can a kept image be copied through pixel for pixel.
    static int wholeScale(const QPainter& painter);

private:
    struct Scaled {
        int scale = 0;
        QImage image;
        QRegion stale; // rows in points, full width
    };

    Scaled& imageFor(int scale, QSize size, const QString& key);
    void refresh(Scaled& entry, const QRegion& exposed, const Render& render);

    bool m_opaque;
    QSize m_size;
    QString m_key;
    // One image per pixel scale: a render at another scale (a screenshot at two pixels per
    // point) does not throw away the one the screen shows. The last used comes first.
    QList<Scaled> m_images;
};

} // namespace hourlet::grid
