/*
 * Seeds one given day with sample blocks from two static tables. Standalone blocks are added as
 * they are, and each time block is attached to the listed task whose title matches exactly. Every
 * store call is wrapped, so one that throws drops only that sample and the rest are still added.
 */
#include "state/DemoSchedule.h"

#include "store/ScheduleStore.h"

#include <algorithm>

namespace hourlet::state {

namespace {

struct DemoStandaloneBlock {
    QString title;
    // Minute of the day, as newBlockStart counts it, so 420 is 7:00; duration is in minutes too.
    qint64 startTime;
    qint64 duration;
    qint64 colorIndex;
};

struct DemoTimeBlock {
    QString taskTitle;
    qint64 startTime;
    qint64 duration;
};

const QList<DemoStandaloneBlock>& demoStandaloneBlocks()
{
    // A function-local static, built once on the first call and shared by every later call.
    static const QList<DemoStandaloneBlock> blocks{
        {QStringLiteral("Morning run"), 420, 45, 2},
        {QStringLiteral("Check emails"), 540, 30, 0},
        {QStringLiteral("Lunch"), 720, 60, 5},
        {QStringLiteral("Pick up the kids"), 900, 45, 7},
    };
    return blocks;
}

const QList<DemoTimeBlock>& demoTimeBlocks()
{
    static const QList<DemoTimeBlock> blocks{
        {QStringLiteral("Implement OAuth flow for Northwind"), 570, 90},
        {QStringLiteral("Send Q2 budget proposal to leadership"), 660, 30},
        {QStringLiteral("Review homepage mockups from designer"), 780, 60},
        {QStringLiteral("Refactor checkout component"), 840, 60},
    };
    return blocks;
}

} // namespace

void addDemoBlocks(store::ScheduleStore& store, const QList<sources::TaskItem>& tasks, const QDateTime& day)
{
    for (const auto& block : demoStandaloneBlocks()) {
        try {
            store.addStandaloneBlock(block.title, day, block.startTime, block.duration, block.colorIndex);
        } catch (...) {
            // A sample block that cannot be added is left out.
        }
    }
    for (const auto& block : demoTimeBlocks()) {
        // Only the first task with that title is used, so duplicate titles still get a single
        // block.
        const auto task = std::find_if(tasks.cbegin(), tasks.cend(),
                                       [&](const sources::TaskItem& t) { return t.title == block.taskTitle; });
        // When no task has the demo title, the block is skipped quietly rather than attached to
        // something else.
        if (task == tasks.cend())
            continue;
        try {
            store.addTimeBlock(task->id, day, block.startTime, block.duration);
        } catch (...) {
            // As above.
        }
    }
}

} // namespace hourlet::state
