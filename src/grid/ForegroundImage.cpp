/*
 * Caches a card's foreground drawing as an image in device pixels and copies it onto the painter.
 * paint() redraws into the image only when the pixel rectangle, the whole scale or the key
 * changes. wholeScale decides whether caching is possible at all; when the painter is not on whole
 * pixels, draw runs straight on the painter, clipped to the bounds.
 */
#include "grid/ForegroundImage.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace hourlet::grid {

int ForegroundImage::wholeScale(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    // Anything beyond translation and scaling, such as rotation, shear or projection, is refused.
    if (device.type() > QTransform::TxScale)
        return 0;
    const double scale = device.m11();
    const int whole = int(std::lround(scale));
    // For example, a scale of 2 with an offset of 10, 20 gives 2, while a scale of 1.5 or an
    // offset of 0.5 gives 0.
    const bool onPixels = whole >= 1 && scale == whole && device.m22() == whole
                          && device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
    return onPixels ? whole : 0;
}

void ForegroundImage::clear()
{
    m_image = QImage();
    m_key.clear();
    m_scale = 0;
}

void ForegroundImage::paint(QPainter& painter, const QRectF& bounds, const QString& key, const Draw& draw)
{
    if (bounds.isEmpty())
        return;
    const int scale = wholeScale(painter);
    if (scale == 0) {
        painter.save();
        painter.setClipRect(bounds, Qt::IntersectClip);
        draw(painter);
        painter.restore();
        return;
    }
    // The pixels the bounds touch. Texts keep their fractional places: the image starts on a
    // whole pixel and what is drawn in it is moved by the same whole number of pixels.
    const QRect pixels = QRectF(bounds.topLeft() * scale, bounds.size() * scale).toAlignedRect();
    if (m_image.isNull() || m_scale != scale || m_pixels != pixels || m_key != key) {
        m_image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(scale);
        m_image.fill(Qt::transparent);
        QPainter imagePainter(&m_image);
        imagePainter.setRenderHints(painter.renderHints());
        imagePainter.translate(-QPointF(pixels.topLeft()) / scale);
        imagePainter.setClipRect(bounds);
        draw(imagePainter);
        m_pixels = pixels;
        m_scale = scale;
        m_key = key;
    }
    painter.drawImage(QRectF(QPointF(pixels.topLeft()) / scale, QSizeF(pixels.size()) / scale), m_image);
}

} // namespace hourlet::grid
