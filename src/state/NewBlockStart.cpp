/*
 * Computes the default start minute for a new block from the selected day, the current time and
 * the shown hours.
 */
#include "state/NewBlockStart.h"

#include <algorithm>

namespace hourlet::state {

namespace {
constexpr qint64 blockLength = 30;
constexpr qint64 step = 15;
} // namespace

qint64 newBlockStart(const QDateTime& selectedDate, const QDateTime& now, qint64 startHour, qint64 endHour)
{
    const qint64 first = startHour * 60;
    const qint64 end = endHour * 60;
    if (selectedDate.toLocalTime().date() != now.toLocalTime().date())
        return first;
    const QTime time = now.toLocalTime().time();
    const qint64 minute = qint64(time.hour()) * 60 + time.minute();
    // Rounds down to the quarter hour, then clamps. 10:52 gives 652, rounded to 645. With endHour
    // 22, 23:50 gives 1290.
    return std::min(end - blockLength, std::max(first, minute / step * step));
}

} // namespace hourlet::state
