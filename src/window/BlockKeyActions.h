#pragma once

#include <QtGlobal>

namespace hourlet::state {
class AppState;
}

namespace hourlet::window {

// What the main window's arrow and delete keys do to the selected block. Each answers whether it
// handled the key; an unhandled key travels on.

// Moves the selected block by delta minutes, kept inside the visible hours.
bool moveSelectedBlock(state::AppState& appState, qint64 deltaMinutes);

// Deletes the selected block of the loaded day and clears the selection, also when the deletion
// fails.
bool deleteSelectedBlock(state::AppState& appState);

// The start a block of the given duration gets when moved by delta inside [startHour, endHour).
// A block longer than the visible range starts at the first visible minute.
qint64 clampedBlockStart(qint64 start, qint64 duration, qint64 delta, qint64 startHour, qint64 endHour);

} // namespace hourlet::window
