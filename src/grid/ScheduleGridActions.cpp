#include "grid/ScheduleGridActions.h"

#include "app/state/AppState.h"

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

ScheduleGridActions::ScheduleGridActions(app::AppState* appState)
    : m_appState(appState)
{
}

GridHours ScheduleGridActions::hours() const
{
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

BlockCardActions ScheduleGridActions::timeBlockActions(const store::TimeBlock& stored) const
{
    if (!m_appState)
        return {};
    const std::weak_ptr<store::ScheduleStore> weakStore = m_appState->scheduleStore();
    const ScheduleGridActions self = *this;
    // Edits the stored block and writes it, if the store the card was made for is still there.
    const auto update = [weakStore, stored](auto&& change) {
        const auto store = weakStore.lock();
        if (!store)
            return;
        store::TimeBlock block = stored;
        change(block);
        dropErrors([&] { store->updateTimeBlock(block); });
    };

    BlockCardActions actions;
    actions.onDelete = [weakStore, id = stored.id] {
        if (const auto store = weakStore.lock())
            dropErrors([&] { store->deleteTimeBlock(id); });
    };
    actions.onMove = [update, self](qint64 newStart) {
        update([&](store::TimeBlock& block) { block.startTime = self.hours().clampStart(newStart, block.duration); });
    };
    actions.onResize = [update, self](qint64 newStart, qint64 newDuration) {
        update([&](store::TimeBlock& block) {
            const MinuteSpan span = self.hours().clamp(newStart, newDuration);
            block.startTime = span.start;
            block.duration = span.duration;
        });
    };
    actions.onColorCycle = [update] {
        update([](store::TimeBlock& block) { block.colorIndex = GridGeometry::nextColorIndex(block.colorIndex); });
    };
    return actions;
}

BlockCardActions ScheduleGridActions::standaloneBlockActions(const store::StandaloneBlock& stored) const
{
    if (!m_appState)
        return {};
    const std::weak_ptr<store::ScheduleStore> weakStore = m_appState->scheduleStore();
    const ScheduleGridActions self = *this;
    const auto update = [weakStore, stored](auto&& change) {
        const auto store = weakStore.lock();
        if (!store)
            return;
        store::StandaloneBlock block = stored;
        change(block);
        dropErrors([&] { store->updateStandaloneBlock(block); });
    };

    BlockCardActions actions;
    actions.onDelete = [weakStore, id = stored.id] {
        if (const auto store = weakStore.lock())
            dropErrors([&] { store->deleteStandaloneBlock(id); });
    };
    actions.onMove = [update, self](qint64 newStart) {
        update([&](store::StandaloneBlock& block) {
            block.startTime = self.hours().clampStart(newStart, block.duration);
        });
    };
    actions.onResize = [update, self](qint64 newStart, qint64 newDuration) {
        update([&](store::StandaloneBlock& block) {
            const MinuteSpan span = self.hours().clamp(newStart, newDuration);
            block.startTime = span.start;
            block.duration = span.duration;
        });
    };
    actions.onColorCycle = [update] {
        update([](store::StandaloneBlock& block) { block.colorIndex = GridGeometry::nextColorIndex(block.colorIndex); });
    };
    actions.onTitleChange = [update](const QString& title) {
        update([&](store::StandaloneBlock& block) { block.title = title; });
    };
    return actions;
}

} // namespace hourlet::grid
