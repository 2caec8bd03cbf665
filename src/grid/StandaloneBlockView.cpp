#include "grid/StandaloneBlockView.h"

#include "app/style/BlockPalette.h"
#include "app/style/Theme.h"

#include <QPainter>

namespace hourlet::grid {

StandaloneBlockView::StandaloneBlockView(app::AppState*, store::StandaloneBlock block, BlockCardActions actions,
                                         QWidget* parent)
    : QWidget(parent), m_block(std::move(block)), m_actions(std::move(actions))
{
}

void StandaloneBlockView::setBaseGeometry(const QRect& rect)
{
    setGeometry(rect);
}

void StandaloneBlockView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style::paletteColor(m_block.colorIndex).resolve(this);
    fill.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(style::Theme::primaryText(palette()));
    painter.setFont(style::Theme::bodyFont());
    painter.drawText(rect().adjusted(8, 2, -8, -2), Qt::AlignLeft | Qt::AlignVCenter, m_block.title);
}

} // namespace hourlet::grid
