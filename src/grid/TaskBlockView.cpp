#include "grid/TaskBlockView.h"

#include "app/style/BlockPalette.h"
#include "app/style/Theme.h"

#include <QPainter>

namespace hourlet::grid {

TaskBlockView::TaskBlockView(app::AppState*, store::TimeBlock block, std::optional<sources::TaskItem> taskItem,
                             BlockCardActions actions, QWidget* parent)
    : QWidget(parent), m_block(std::move(block)), m_taskItem(std::move(taskItem)), m_actions(std::move(actions))
{
}

void TaskBlockView::setBaseGeometry(const QRect& rect)
{
    setGeometry(rect);
}

void TaskBlockView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style::paletteColor(m_block.colorIndex.value_or(0)).resolve(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(style::Theme::primaryText(palette()));
    painter.setFont(style::Theme::bodyFont());
    painter.drawText(rect().adjusted(8, 2, -8, -2), Qt::AlignLeft | Qt::AlignVCenter,
                     m_taskItem ? m_taskItem->title : QStringLiteral("Unknown Task"));
}

} // namespace hourlet::grid
