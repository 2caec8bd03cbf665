#pragma once

#include <QtGlobal>

namespace hourlet::store {
class ScheduleStore;
}

namespace hourlet::grid {

// The plan of the loaded day in three figures.
struct DaySummary {
    qint64 taskCount = 0;      // different tasks with time blocks
    double plannedHours = 0;   // every block's stored duration, standalone ones too
    double freeHours = 0;      // the visible hours less the planned ones; below 0 when overbooked

    // Without a store: nothing planned and every visible hour free. Durations from another
    // machine may hold anything; their sum saturates instead of overflowing.
    static DaySummary of(const store::ScheduleStore* store, qint64 startHour, qint64 endHour);
};

} // namespace hourlet::grid
