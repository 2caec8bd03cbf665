/*
 * Turns pointer actions on the grid into schedule store edits through AppState. Drops and double
 * clicks add a block for the selected day, fitted into the visible hours, and clicks change the
 * selection. blockActions builds each card's callbacks around a copy of the stored block and a
 * weak pointer to the store, skipping edits once that store is gone. Store exceptions are
 * swallowed.
 */
#include "grid/ScheduleGridActions.h"

#include "state/AppState.h"

#include <functional>
#include <type_traits>

namespace hourlet::grid {

namespace {

using GridGeometry::GridHours;
using GridGeometry::MinuteSpan;

// Runs one store edit; a refused edit changes nothing and is not shown to the user.
template<class Edit>
void dropErrors(Edit&& edit)
{
    try {
        edit();
    } catch (...) {
    }
}

} // namespace

ScheduleGridActions::ScheduleGridActions(state::AppState* appState)
    : m_appState(appState)
{
}

GridHours ScheduleGridActions::hours() const
{
    // Without an AppState the default hours, 9:00 to 17:00, are used.
    if (!m_appState)
        return {};
    return GridHours::fromHours(m_appState->startHour(), m_appState->endHour());
}

void ScheduleGridActions::handleDrop(const QString& taskUUID, qint64 minute) const
{
    if (!m_appState)
        return;
    const auto store = m_appState->scheduleStore();
    if (!store)
        return;
    // For example, with hours 9 to 17 a drop at minute 607 snaps to 600 and becomes 600 for 30
    // minutes. A drop at 1020 is pulled back to start 1005 and lasts 15 minutes.
    const MinuteSpan span = hours().clamp(GridGeometry::snapToQuarterHour(minute), GridGeometry::dropBlockMinutes);
    const QDateTime day = m_appState->selectedDate();
    dropErrors([&] { store->addTimeBlock(taskUUID, day, span.start, span.duration); });
}

void ScheduleGridActions::handleDoubleClick(qint64 minute) const
{
    if (!m_appState)
        return;
    const auto store = m_appState->scheduleStore();
    if (!store)
        return;
    const MinuteSpan span = hours().clamp(GridGeometry::snapToQuarterHour(minute), GridGeometry::dropBlockMinutes);
    const QDateTime day = m_appState->selectedDate();
    dropErrors([&] { store->addStandaloneBlock(QStringLiteral("Untitled"), day, span.start, span.duration, 0); });
}

void ScheduleGridActions::handleSingleClick() const
{
    if (m_appState)
        m_appState->setSelectedBlockID(std::nullopt);
}

void ScheduleGridActions::toggleSelection(const QString& blockID) const
{
    if (!m_appState)
        return;
    // An equal ID clears the selection; any other ID, or no selection, selects this block.
    if (m_appState->selectedBlockID() == blockID)
        m_appState->setSelectedBlockID(std::nullopt);
    else
        m_appState->setSelectedBlockID(blockID);
}

namespace {

// How the store writes and deletes each kind of block.
template<class Block>
struct BlockKind;

template<>
struct BlockKind<store::TimeBlock> {
    static void update(store::ScheduleStore& store, const store::TimeBlock& block) { store.updateTimeBlock(block); }
    static void remove(store::ScheduleStore& store, const QString& id) { store.deleteTimeBlock(id); }
};

template<>
struct BlockKind<store::StandaloneBlock> {
    static void update(store::ScheduleStore& store, const store::StandaloneBlock& block)
    {
        store.updateStandaloneBlock(block);
    }
    static void remove(store::ScheduleStore& store, const QString& id) { store.deleteStandaloneBlock(id); }
};

// The actions shared by both kinds of card, each an edit of the block as it was stored when the
// card was made, clamped to the visible hours and written to the store the card was made for.
template<class Block>
BlockCardActions blockActions(const ScheduleGridActions& grid, const std::weak_ptr<store::ScheduleStore>& weakStore,
                              const Block& stored)
{
    // Capturing the grid by value keeps its AppState pointer, so each callback reads the hours
    // when it runs, not when the card was made.
    const auto hours = [grid] { return grid.hours(); };
    const auto update = [weakStore, stored](auto&& change) {
        const auto store = weakStore.lock();
        if (!store)
            return;
        // Each edit writes back the whole copy made when the card was built, with only this change
        // applied.
        Block block = stored;
        change(block);
        dropErrors([&] { BlockKind<Block>::update(*store, block); });
    };

    BlockCardActions actions;
    actions.onToggleSelection = [grid, id = stored.id] { grid.toggleSelection(id); };
    actions.onDelete = [weakStore, id = stored.id] {
        if (const auto store = weakStore.lock())
            dropErrors([&] { BlockKind<Block>::remove(*store, id); });
    };
    actions.onMove = [update, hours](qint64 newStart) {
        // clampStart keeps the duration and pulls the start so the block ends by the end minute.
        // For example, start 1000 with 60 minutes and hours 9 to 17 becomes 960.
        update([&](Block& block) { block.startTime = hours().clampStart(newStart, block.duration); });
    };
    actions.onResize = [update, hours](qint64 newStart, qint64 newDuration) {
        update([&](Block& block) {
            const MinuteSpan span = hours().clamp(newStart, newDuration);
            block.startTime = span.start;
            block.duration = span.duration;
        });
    };
    actions.onColorCycle = [update] {
        // The index steps through 0 to 11 and wraps, so 11 becomes 0; an absent index counts as 0
        // and becomes 1.
        update([](Block& block) { block.colorIndex = GridGeometry::nextColorIndex(block.colorIndex); });
    };
    // Only standalone blocks get a title callback; onTitleChange is not set for time blocks.
    if constexpr (std::is_same_v<Block, store::StandaloneBlock>) {
        actions.onTitleChange = [update](const QString& title) {
            update([&](Block& block) { block.title = title; });
        };
    }
    return actions;
}

} // namespace

BlockCardActions ScheduleGridActions::timeBlockActions(const store::TimeBlock& stored) const
{
    if (!m_appState)
        return {};
    // The weak pointer binds the callbacks to the store open now, so a store opened later does not
    // receive them.
    return blockActions(*this, std::weak_ptr<store::ScheduleStore>(m_appState->scheduleStore()), stored);
}

BlockCardActions ScheduleGridActions::standaloneBlockActions(const store::StandaloneBlock& stored) const
{
    if (!m_appState)
        return {};
    return blockActions(*this, std::weak_ptr<store::ScheduleStore>(m_appState->scheduleStore()), stored);
}

} // namespace hourlet::grid
