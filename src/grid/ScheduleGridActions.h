#pragma once

#include "grid/BlockCardActions.h"
#include "grid/GridGeometry.h"
#include "store/StandaloneBlock.h"
#include "store/TimeBlock.h"

#include <QPointer>
#include <QString>

namespace hourlet::state {
class AppState;
}

namespace hourlet::grid {

// What the pointer does to the schedule on the grid: a dropped task or a double click becomes a
// block of the selected day, a single click clears the selection, and a card's reports become
// store edits. New, moved and resized blocks are fitted into the visible hours first. Every store
// error is dropped: the store keeps its lists, so the card shows the stored block again.
class ScheduleGridActions {
public:
    explicit ScheduleGridActions(state::AppState* appState);

    GridGeometry::GridHours hours() const;

    void handleDrop(const QString& taskUUID, qint64 minute) const;
    void handleDoubleClick(qint64 minute) const;
    void handleSingleClick() const;
    // The block becomes the selected one, or none is selected when it was.
    void toggleSelection(const QString& blockID) const;

    // The callbacks of a card, bound to the block as stored (not as shown) and to the store that
    // is open now.
    BlockCardActions timeBlockActions(const store::TimeBlock& stored) const;
    BlockCardActions standaloneBlockActions(const store::StandaloneBlock& stored) const;

private:
    QPointer<state::AppState> m_appState;
};

} // namespace hourlet::grid
