/*
 * Draws the task list's small one-colour symbols, disclosure chevrons and dots. paintSymbol gets
 * its pixmap from tintedSymbol, which keeps every pixmap it makes in a static hash keyed on name,
 * size, colour and pixel ratio. When no pixmap comes back, paintSymbol falls back to paintDot. The
 * vector helpers wrap their painter changes in save and restore, so the caller's pen, brush and
 * hints come back unchanged.
 */
#include "tasklist/SymbolPainter.h"

#include "platform/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace hourlet::tasklist::SymbolPainter {

namespace {

QPixmap tintedSymbol(const QString& name, int size, const QColor& color, qreal ratio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.rgba()).arg(ratio);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;

    // A null result is stored as well, so a name without artwork goes to the platform only once
    // per key.
    const QPixmap tinted = platform::symbolPixmap(name, size, color, ratio);
    cache.insert(key, tinted);
    return tinted;
}

} // namespace

void paintSymbol(QPainter& painter, const QString& symbolName, const QRectF& box, const QColor& color)
{
    // The symbol is square: a 20.6 by 14.2 box gives 14, and a box under half a pixel still gets
    // 1.
    const int size = std::max(1, int(std::lround(std::min(box.width(), box.height()))));
    const QPixmap pixmap = tintedSymbol(symbolName, size, color, painter.device()->devicePixelRatioF());
    const QRectF target(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size);
    if (pixmap.isNull()) {
        // Without any artwork for the name a plain dot still marks the place.
        paintDot(painter, target.center(), size * 0.7, color);
        return;
    }
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
}

void paintChevron(QPainter& painter, bool expanded, const QRectF& box, const QColor& color)
{
    const qreal size = std::min(box.width(), box.height());
    const QPointF c = box.center();
    const qreal half = size * 0.5;
    // For size 10, half is 5 and arm is 2.8, so the expanded chevron reaches 4 to either side of
    // the centre and 2.8 up and down.
    const qreal arm = size * 0.28;
    QPainterPath path;
    if (expanded) {
        path.moveTo(c.x() - half * 0.8, c.y() - arm);
        path.lineTo(c.x(), c.y() + arm);
        path.lineTo(c.x() + half * 0.8, c.y() - arm);
    } else {
        path.moveTo(c.x() - arm, c.y() - half * 0.8);
        path.lineTo(c.x() + arm, c.y());
        path.lineTo(c.x() - arm, c.y() + half * 0.8);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with size but has a floor: size 6 would give 0.96, so 1.2 is used instead.
    QPen pen(color, std::max(1.2, size * 0.16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void paintDot(QPainter& painter, const QPointF& center, qreal diameter, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, diameter / 2, diameter / 2);
    painter.restore();
}

} // namespace hourlet::tasklist::SymbolPainter
