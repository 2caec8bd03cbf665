/*
 * Draws a fixed-size capsule with the translated label, sized from the summary font plus padding
 * so the text fits, filled with a translucent today colour, with the text centred in the primary
 * text colour.
 */
#include "grid/DemoBadge.h"

#include "style/ColorAlpha.h"
#include "style/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace hourlet::grid {

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 4;

} // namespace

DemoBadge::DemoBadge(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accessible name is the same translated label that is painted.
    setAccessibleName(text());
}

QString DemoBadge::text() const
{
    return tr("Sample Data");
}

QSize DemoBadge::sizeHint() const
{
    const QFontMetrics metrics(style::Theme::summaryFont());
    return QSize(metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
}

void DemoBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = style::withAlpha(style::Theme::todayColor(), 0.25);
    QPainterPath capsule;
    const QRectF bounds = rect();
    // Corner radii of half the height turn both short sides into semicircles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(style::Theme::summaryFont());
    painter.setPen(style::Theme::primaryText(palette()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace hourlet::grid
