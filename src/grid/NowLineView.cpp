/*
 * Draws the current-time marker over the hour grid and moves it once a minute. A timer calls
 * refresh, which reads the clock into m_entryDate and repaints only the strips around the old and
 * the new line. yOffset maps a time to points below the first hour, lineY adds the top padding,
 * and paintEvent draws the dot and line there, or nothing outside the visible hours.
 */
#include "grid/NowLineView.h"

#include "style/Theme.h"
#include "grid/GridGeometry.h"
#include "platform/Clock.h"

#include <QPainter>

namespace hourlet::grid {

namespace {

constexpr double dotLeft = 68;
constexpr double dotSize = 8;
constexpr double lineHeight = 1.5;

} // namespace

NowLineView::NowLineView(qint64 startHour, qint64 endHour, double topPadding, QWidget* parent)
    : QWidget(parent), m_startHour(startHour), m_endHour(endHour), m_topPadding(topPadding)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(60 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &NowLineView::refresh);
    restartTimeline();
}

std::optional<double> NowLineView::yOffset(const QDateTime& date) const
{
    const QTime time = date.toLocalTime().time();
    // Seconds are dropped, so the line moves in whole minutes; for 10:30 with startHour 9 the
    // offset is 90 minutes times 1.6, which is 144 points.
    const qint64 t = qint64(time.hour()) * 60 + time.minute();
    const qint64 first = GridGeometry::saturatingMultiply(m_startHour, 60);
    const qint64 end = GridGeometry::saturatingMultiply(m_endHour, 60);
    // The end minute itself still counts as visible, so the line can sit on the last hour line.
    if (t < first || t > end)
        return std::nullopt;
    return (double(t) - double(first)) * GridGeometry::pointsPerMinute;
}

std::optional<double> NowLineView::lineY() const
{
    const std::optional<double> offset = yOffset(m_entryDate);
    if (!offset)
        return std::nullopt;
    return m_topPadding + *offset;
}

void NowLineView::restartTimeline()
{
    refresh();
    m_timer.start();
}

QRect NowLineView::lineRect(std::optional<double> y) const
{
    if (!y)
        return {};
    // The strip is the dot's height plus one point above and one below, across the full width.
    return QRectF(0, *y - dotSize / 2 - 1, width(), dotSize + 2).toAlignedRect();
}

void NowLineView::refresh()
{
    const QRect before = lineRect(lineY());
    m_entryDate = platform::Clock::now();
    const QRect after = lineRect(lineY());
    // Only the strip of the old and the new line is repainted, not the grid under the whole view.
    if (before != after) {
        update(before);
        update(after);
    }
}

void NowLineView::paintEvent(QPaintEvent*)
{
    const std::optional<double> y = lineY();
    if (!y)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::Theme::nowLineRed().resolve(this));
    painter.drawEllipse(QRectF(dotLeft, *y - dotSize / 2, dotSize, dotSize));
    const double lineLeft = dotLeft + dotSize;
    painter.drawRect(QRectF(lineLeft, *y - lineHeight / 2, std::max(0.0, width() - lineLeft), lineHeight));
}

} // namespace hourlet::grid
