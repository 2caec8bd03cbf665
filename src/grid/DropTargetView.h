#pragma once

#include "grid/GridGeometry.h"

#include <QColor>
#include <QMimeData>
#include <QWidget>

#include <functional>
#include <optional>

namespace hourlet::grid {

// The hour grid's empty area: takes dropped tasks and clicks. While a task is dragged over it, it
// shows a half-hour band on the quarter-hour line at or above the pointer; it turns pointer
// positions into minutes of the day and leaves every decision about blocks to its owner.
// Its own y 0 is the line of startMinutes.
class DropTargetView : public QWidget {
    Q_OBJECT

public:
    explicit DropTargetView(QWidget* parent = nullptr);

    // The grid hands over its own geometry; these are the values a lone drop target starts with.
    qint64 startMinutes = 0;
    double pointsPerMinute = GridGeometry::pointsPerMinute;
    double slotHeight = GridGeometry::slotHeight;
    double timeLabelWidth = 56;
    std::function<void(const QString& taskUUID, qint64 minute)> onDrop;
    std::function<void(qint64 minute)> onDoubleClick;
    std::function<void()> onSingleClick;

    // The top of the drag band, or nothing while no task is dragged over the view.
    std::optional<double> highlightY() const { return m_highlightY; }
    // Where the band is drawn while highlightY is set.
    QRectF highlightRect() const;

    // The minute of the day under a position in the view's coordinates.
    qint64 minuteAt(const QPointF& position) const;

    // What the drag events do, for drags that reach the grid elsewhere (over a block card):
    // a drag of the payload's type moves the band and is answered true (copy);
    bool dragUpdated(const QPointF& position, const QMimeData* data);
    void dragExited();
    // a drop clears the band and is taken (true) only with a valid payload. Positions above the
    // view's top (the first hour line) take neither.
    bool performDrop(const QPointF& position, const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static bool isOnGrid(const QPointF& position);
    void setHighlightY(std::optional<double> y);
    void trackDrag(QDragMoveEvent* event);

    std::optional<double> m_highlightY;
    // Taken once, when the view is made.
    const QColor m_highlightColor;
    const QColor m_highlightBorderColor;
};

} // namespace hourlet::grid
