#pragma once

#include "grid/BlockCard.h"
#include "sources/TaskItem.h"
#include "store/TimeBlock.h"

#include <optional>

namespace hourlet::grid {

// The card of one time block on the grid: the task's title, its project on longer blocks and the
// block's times, in the block's colour (its palette entry, else its project's colour, else grey).
class TaskBlockView : public BlockCard {
    Q_OBJECT

public:
    // The block is the copy fitted to the visible hours; every value the card reports is computed
    // from it. The task is absent when the task list holds none with the block's task identifier.
    TaskBlockView(store::TimeBlock block, std::optional<sources::TaskItem> taskItem, BlockCardActions actions,
                  QWidget* parent = nullptr);

    const store::TimeBlock& block() const { return m_block; }
    // Shows another block (see BlockCard::rebind).
    void rebind(store::TimeBlock block, std::optional<sources::TaskItem> taskItem, BlockCardActions actions);
    const std::optional<sources::TaskItem>& taskItem() const { return m_taskItem; }

    QString accessibleLabel() const override;

protected:
    Look look() const override;
    QColor blockColor() const override;
    QList<BlockCardLine> contentLines() const override;
    bool resetsCursorOnLeave() const override { return true; }

private:
    store::TimeBlock m_block;
    std::optional<sources::TaskItem> m_taskItem;
};

} // namespace hourlet::grid
