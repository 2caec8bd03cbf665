/*
 * Figures the loaded day's plan from the store: the distinct task UUIDs of its time blocks, and
 * the durations of time and standalone blocks, summed as minutes and set against the visible
 * hours.
 */
#include "grid/DaySummary.h"

#include "grid/GridGeometry.h"
#include "store/ScheduleStore.h"

#include <QSet>

namespace hourlet::grid {

DaySummary DaySummary::of(const store::ScheduleStore* store, qint64 startHour, qint64 endHour)
{
    DaySummary summary;
    const double visibleHours = double(GridGeometry::saturatingSubtract(endHour, startHour));
    if (!store) {
        summary.freeHours = visibleHours;
        return summary;
    }
    QSet<QString> tasks;
    qint64 minutes = 0;
    for (const store::TimeBlock& block : store->timeBlocks()) {
        tasks.insert(block.taskUUID);
        minutes = GridGeometry::saturatingAdd(minutes, block.duration);
    }
    // Standalone blocks add to the planned time but not to the task count.
    for (const store::StandaloneBlock& block : store->standaloneBlocks())
        minutes = GridGeometry::saturatingAdd(minutes, block.duration);
    summary.taskCount = tasks.size();
    summary.plannedHours = double(minutes) / 60.0;
    summary.freeHours = visibleHours - summary.plannedHours;
    return summary;
}

} // namespace hourlet::grid
