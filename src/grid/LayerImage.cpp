#include "grid/LayerImage.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

#include <algorithm>

namespace hourlet::grid {

namespace {

// Qt hands a copy of more than about a hundred pixel rows to its thread pool and waits for it;
// on a busy machine the hand-over costs more than the copy.
constexpr int bandPixels = 64;

// Whole rows: what a change touches is painted again across the full width.
QRegion rowsOf(const QRegion& region, int width)
{
    QRegion rows;
    for (const QRect& part : region)
        rows += QRect(0, part.top(), width, part.height());
    return rows;
}

} // namespace

int LayerImage::wholeScale(const QPainter& painter)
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

void LayerImage::invalidateRows(int top, int bottom)
{
    if (bottom <= top || m_size.isEmpty())
        return;
    const QRect rows(0, top, m_size.width(), bottom - top);
    for (Scaled& entry : m_images)
        entry.stale += rows;
}

void LayerImage::invalidate()
{
    for (Scaled& entry : m_images)
        entry.stale = QRegion(QRect(QPoint(0, 0), m_size));
}

void LayerImage::clear()
{
    m_images.clear();
    m_key.clear();
    m_size = QSize();
}

LayerImage::Scaled& LayerImage::imageFor(int scale, QSize size, const QString& key)
{
    if (key != m_key || size.width() != m_size.width()) {
        m_images.clear();
        m_key = key;
    } else if (size.height() != m_size.height()) {
        // A taller or shorter pane: the rows both share stay, the new ones are painted.
        for (Scaled& entry : m_images) {
            QImage grown(size * entry.scale, QImage::Format_ARGB32_Premultiplied);
            grown.setDevicePixelRatio(entry.scale);
            const int kept = std::min(grown.height(), entry.image.height());
            for (int row = 0; row < kept; ++row)
                std::copy_n(entry.image.constScanLine(row), grown.bytesPerLine(), grown.scanLine(row));
            entry.image = grown;
            entry.stale &= QRect(QPoint(0, 0), size);
            if (size.height() > m_size.height())
                entry.stale += QRect(0, m_size.height(), size.width(), size.height() - m_size.height());
        }
    }
    m_size = size;

    const auto found = std::find_if(m_images.begin(), m_images.end(), [&](const Scaled& e) { return e.scale == scale; });
    if (found != m_images.end()) {
        if (found != m_images.begin())
            std::rotate(m_images.begin(), found, found + 1);
        return m_images.first();
    }
    constexpr qsizetype scalesKept = 2;
    if (m_images.size() >= scalesKept)
        m_images.removeLast();
    Scaled entry;
    entry.scale = scale;
    entry.image = QImage(size * scale, QImage::Format_ARGB32_Premultiplied);
    entry.image.setDevicePixelRatio(scale);
    entry.stale = QRegion(QRect(QPoint(0, 0), size));
    m_images.prepend(entry);
    return m_images.first();
}

void LayerImage::refresh(Scaled& entry, const QRegion& exposed, const Render& render)
{
    // Only stale rows that are shown now: rows scrolled out of sight wait until they come back.
    QRegion due = entry.stale & rowsOf(exposed, m_size.width());
    if (due.isEmpty())
        return;
    // Each part paints every card that crosses it; many parts (a change all over the pane) are
    // painted as one.
    constexpr int fewParts = 4;
    if (due.rectCount() > fewParts)
        due = due.boundingRect();
    entry.stale -= due;
    QPainter painter(&entry.image);
    for (const QRect& rows : due) {
        painter.save();
        painter.setClipRect(rows);
        if (!m_opaque) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rows, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        render(painter, rows);
        painter.restore();
    }
}

void LayerImage::paint(QPainter& painter, const QRegion& exposed, QSize size, const QString& key, const Render& render)
{
    const QRegion shown = exposed & QRect(QPoint(0, 0), size);
    if (shown.isEmpty())
        return;
    const int scale = wholeScale(painter);
    if (scale == 0) {
        // An image at this scale would be copied with resampling: painted as it is instead.
        painter.save();
        painter.setClipRegion(shown, Qt::IntersectClip);
        const QRect bounds = shown.boundingRect();
        render(painter, QRect(0, bounds.top(), size.width(), bounds.height()));
        painter.restore();
        return;
    }

    Scaled& entry = imageFor(scale, size, key);
    refresh(entry, shown, render);

    painter.save();
    if (m_opaque)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    const int band = std::max(1, bandPixels / scale);
    for (const QRect& part : shown) {
        for (int top = part.top(); top <= part.bottom(); top += band) {
            const int rows = std::min(band, part.bottom() + 1 - top);
            painter.drawImage(QRectF(part.left(), top, part.width(), rows), entry.image,
                              QRectF(part.left() * scale, top * scale, part.width() * scale, rows * scale));
        }
    }
    painter.restore();
}

} // namespace hourlet::grid
