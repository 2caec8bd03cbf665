#include "grid/DropTargetView.h"

#include "style/ColorAlpha.h"
#include "style/Theme.h"
#include "grid/GridGeometry.h"
#include "sources/TaskDragItem.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace hourlet::grid {

DropTargetView::DropTargetView(QWidget* parent)
    : QWidget(parent),
      m_highlightColor(style::withAlpha(style::Theme::accent(palette()), 0.12)),
      m_highlightBorderColor(style::withAlpha(style::Theme::accent(palette()), 0.4))
{
    setAcceptDrops(true);
}

QRectF DropTargetView::highlightRect() const
{
    if (!m_highlightY)
        return {};
    return QRectF(timeLabelWidth + 4, *m_highlightY, width() - timeLabelWidth - 16, slotHeight);
}

qint64 DropTargetView::minuteAt(const QPointF& position) const
{
    return GridGeometry::minuteAt(position.y(), startMinutes, pointsPerMinute);
}

bool DropTargetView::isOnGrid(const QPointF& position)
{
    // The grid reaches the view with positions above its top too (its padding above the first
    // hour line); nothing there is a time of the day.
    return position.y() >= 0;
}

void DropTargetView::paintEvent(QPaintEvent*)
{
    if (!m_highlightY)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(highlightRect(), 10, 10);
    painter.fillPath(band, m_highlightColor);
    painter.strokePath(band, QPen(m_highlightBorderColor, 1.5));
}

void DropTargetView::setHighlightY(std::optional<double> y)
{
    if (m_highlightY == y)
        return;
    // The band is repainted where it was and where it goes, not the whole grid.
    const QRect before = highlightRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    m_highlightY = y;
    update(before);
    update(highlightRect().toAlignedRect().adjusted(-2, -2, 2, 2));
}

bool DropTargetView::dragUpdated(const QPointF& position, const QMimeData* data)
{
    // Only the payload's type is checked here; the data itself is read on the drop.
    if (!data || !data->hasFormat(sources::TaskDragItem::mimeType()))
        return false;
    if (!isOnGrid(position)) {
        setHighlightY(std::nullopt);
        return false;
    }
    const qint64 snapped = GridGeometry::snapToQuarterHour(
        GridGeometry::saturatingAdd(GridGeometry::minuteAt(position.y(), 0, pointsPerMinute), startMinutes));
    setHighlightY((double(snapped) - double(startMinutes)) * pointsPerMinute);
    return true;
}

void DropTargetView::dragExited()
{
    setHighlightY(std::nullopt);
}

bool DropTargetView::performDrop(const QPointF& position, const QMimeData* data)
{
    setHighlightY(std::nullopt);
    if (!isOnGrid(position))
        return false;
    const std::optional<sources::TaskDragItem> item = sources::TaskDragItem::fromMimeData(data);
    if (!item)
        return false;
    if (onDrop)
        onDrop(item->taskUUID, minuteAt(position));
    return true;
}

void DropTargetView::trackDrag(QDragMoveEvent* event)
{
    if (!dragUpdated(event->position(), event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTargetView::dragEnterEvent(QDragEnterEvent* event)
{
    trackDrag(event);
}

void DropTargetView::dragMoveEvent(QDragMoveEvent* event)
{
    trackDrag(event);
}

void DropTargetView::dragLeaveEvent(QDragLeaveEvent*)
{
    dragExited();
}

void DropTargetView::dropEvent(QDropEvent* event)
{
    if (!performDrop(event->position(), event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTargetView::mousePressEvent(QMouseEvent* event)
{
    // The first click of a double click arrives here too, so the selection is cleared before the
    // double click makes its block.
    event->accept();
    if (event->button() == Qt::LeftButton && onSingleClick)
        onSingleClick();
}

void DropTargetView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick(minuteAt(event->position()));
}

} // namespace hourlet::grid
