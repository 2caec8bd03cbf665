/*
 * Card for a task's time block on the grid: it keeps the store's block and, when it was found, the
 * task the block refers to, and hands BlockCard its look, colour and text lines from them. rebind
 * swaps both before BlockCard::rebind, so the base class reads the new block. A block whose task
 * is absent still draws and reads as an unknown task.
 */
#include "grid/TaskBlockView.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"

namespace hourlet::grid {

TaskBlockView::TaskBlockView(store::TimeBlock block, std::optional<sources::TaskItem> taskItem,
                             BlockCardActions actions, QWidget* parent)
    : BlockCard(block.id, block.startTime, block.duration, std::move(actions), parent)
    , m_block(std::move(block))
    , m_taskItem(std::move(taskItem))
{
}

void TaskBlockView::rebind(store::TimeBlock block, std::optional<sources::TaskItem> taskItem, BlockCardActions actions)
{
    // The members are set first; BlockCard::rebind then gets its id, start and duration from the
    // new m_block, not from the moved-from parameter.
    m_block = std::move(block);
    m_taskItem = std::move(taskItem);
    BlockCard::rebind(m_block.id, m_block.startTime, m_block.duration, std::move(actions));
}

QString TaskBlockView::accessibleLabel() const
{
    const QString title = m_taskItem ? m_taskItem->title : tr("Unknown task");
    return tr("%1, %2").arg(title, timeRangeText());
}

BlockCard::Look TaskBlockView::look() const
{
    return {.fillOpacity = 0.25, .borderOpacity = 0.5, .dashedBorder = false};
}

QColor TaskBlockView::blockColor() const
{
    // The block's own colour index wins, then the task's project colour, then system grey.
    if (m_block.colorIndex)
        return style::paletteColor(*m_block.colorIndex).resolve(this);
    if (m_taskItem && m_taskItem->projectUUID)
        return style::projectColor(*m_taskItem->projectUUID).resolve(this);
    return style::Theme::systemGrey(palette());
}

QList<BlockCardLine> TaskBlockView::contentLines() const
{
    const double scale = textScale();
    const QColor secondary = style::Theme::secondaryText(palette());
    QList<BlockCardLine> lines;
    // The title's last field is 1 for a duration below 16 and 2 otherwise: 15 gives 1, 16 gives 2.
    lines.append({m_taskItem ? m_taskItem->title : tr("Unknown Task"), style::scaledFont(12, scale, QFont::Medium),
                  style::Theme::primaryText(palette()), m_block.duration < 16 ? 1 : 2});
    // The project name appears only for a duration above 30: 30 has no project line, 31 has one
    // when the name is non-empty.
    if (m_block.duration > 30 && m_taskItem && m_taskItem->projectName && !m_taskItem->projectName->isEmpty())
        lines.append({*m_taskItem->projectName, style::scaledFont(10, scale), secondary, 1});
    lines.append({timeRangeText(), style::scaledFont(10, scale), secondary, 0});
    return lines;
}

} // namespace hourlet::grid
