/*
 * Carries out the arrow and delete keys on the block the state has selected. Each action looks the
 * selected ID up first among the store's time blocks, then among its standalone blocks, and acts
 * on the first match. A move copies the block, shifts its start through clampedBlockStart and
 * writes the copy back. A delete removes the block and then clears the selection. Both return
 * false when there is no selection, no store or no matching block.
 */
#include "window/BlockKeyActions.h"

#include "state/AppState.h"

#include <algorithm>

namespace hourlet::window {

// Hours become minutes. With hours 8 to 18 the range is 480 to 1080. A 60-minute block at 1020
// moved by 15 wants 1035 and is capped at 1080 - 60 = 1020. A 700-minute block caps at 380, below
// 480, so the outer max gives 480.
qint64 clampedBlockStart(qint64 start, qint64 duration, qint64 delta, qint64 startHour, qint64 endHour)
{
    const qint64 first = startHour * 60;
    const qint64 last = endHour * 60;
    // Not std::clamp: its bounds may cross here, and then the first visible minute wins.
    return std::max(first, std::min(last - duration, start + delta));
}

bool moveSelectedBlock(state::AppState& appState, qint64 deltaMinutes)
{
    const std::optional<QString> selected = appState.selectedBlockID();
    const std::shared_ptr<store::ScheduleStore> store = appState.scheduleStore();
    if (!selected || !store)
        return false;
    const qint64 startHour = appState.startHour();
    const qint64 endHour = appState.endHour();

    const auto& timeBlocks = store->timeBlocks();
    const auto timeBlock = std::find_if(timeBlocks.cbegin(), timeBlocks.cend(),
                                        [&](const store::TimeBlock& block) { return block.id == *selected; });
    if (timeBlock != timeBlocks.cend()) {
        // The store changes only through updateTimeBlock, so a copy carries the new start back to
        // it.
        store::TimeBlock moved = *timeBlock;
        moved.startTime = clampedBlockStart(moved.startTime, moved.duration, deltaMinutes, startHour, endHour);
        try {
            store->updateTimeBlock(moved);
        } catch (...) {
            // A failed move leaves the block where it was; nothing to tell the user.
        }
        // True even when the update threw: the key found its block, so it is not passed on.
        return true;
    }

    const auto& standaloneBlocks = store->standaloneBlocks();
    const auto standalone = std::find_if(standaloneBlocks.cbegin(), standaloneBlocks.cend(),
                                         [&](const store::StandaloneBlock& block) { return block.id == *selected; });
    if (standalone != standaloneBlocks.cend()) {
        store::StandaloneBlock moved = *standalone;
        moved.startTime = clampedBlockStart(moved.startTime, moved.duration, deltaMinutes, startHour, endHour);
        try {
            store->updateStandaloneBlock(moved);
        } catch (...) {
        }
        return true;
    }
    return false;
}

bool deleteSelectedBlock(state::AppState& appState)
{
    const std::optional<QString> selected = appState.selectedBlockID();
    const std::shared_ptr<store::ScheduleStore> store = appState.scheduleStore();
    if (!selected || !store)
        return false;
    // A generic lambda, so one predicate serves both block types, as each has an id.
    const auto hasSelected = [&](const auto& block) { return block.id == *selected; };
    const bool isTimeBlock = std::any_of(store->timeBlocks().cbegin(), store->timeBlocks().cend(), hasSelected);
    const bool isStandalone = !isTimeBlock
        && std::any_of(store->standaloneBlocks().cbegin(), store->standaloneBlocks().cend(), hasSelected);
    if (!isTimeBlock && !isStandalone)
        return false;
    try {
        if (isTimeBlock)
            store->deleteTimeBlock(*selected);
        else
            store->deleteStandaloneBlock(*selected);
    } catch (...) {
        // The block stays; the selection goes all the same, so the key never repeats a failure.
    }
    appState.setSelectedBlockID(std::nullopt);
    return true;
}

} // namespace hourlet::window
