#pragma once

#include <QString>

#include <functional>

namespace hourlet::grid {

// What a block card reports to the grid; the card changes nothing itself. Minutes are from
// midnight of the selected day.
struct BlockCardActions {
    // A click on the card: it becomes the selected block, or none when it was.
    std::function<void()> onToggleSelection;
    std::function<void()> onDelete;
    std::function<void(qint64 newStart)> onMove;
    std::function<void(qint64 newStart, qint64 newDuration)> onResize;
    std::function<void()> onColorCycle;
    // Standalone blocks only: a title that is not empty after trimming.
    std::function<void(const QString& newTitle)> onTitleChange;
};

} // namespace hourlet::grid
