#pragma once

#include "sources/TaskItem.h"

#include <QDateTime>
#include <QList>

namespace hourlet::store {
class ScheduleStore;
}

namespace hourlet::state {

// Fills one day of a fresh demo schedule with sample blocks: four standalone blocks, and a time
// block for each of four demo tasks found by exact title. A task that is missing skips its block;
// a block that cannot be added is skipped too.
void addDemoBlocks(store::ScheduleStore& store, const QList<sources::TaskItem>& tasks, const QDateTime& day);

} // namespace hourlet::state
