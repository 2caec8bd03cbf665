#pragma once

#include "app/state/AppState.h"
#include "grid/BlockCardActions.h"
#include "sources/TaskItem.h"
#include "store/TimeBlock.h"

#include <QWidget>

#include <optional>

namespace hourlet::grid {

// The card of one time block on the hour grid.
class TaskBlockView : public QWidget {
    Q_OBJECT

public:
    TaskBlockView(app::AppState* appState, store::TimeBlock block, std::optional<sources::TaskItem> taskItem,
                  BlockCardActions actions, QWidget* parent = nullptr);

    // The card's rectangle in the parent's coordinates while no drag is in progress.
    void setBaseGeometry(const QRect& rect);
    const store::TimeBlock& block() const { return m_block; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    store::TimeBlock m_block;
    std::optional<sources::TaskItem> m_taskItem;
    BlockCardActions m_actions;
};

} // namespace hourlet::grid
