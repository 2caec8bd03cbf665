#pragma once

#include <QDateTime>

namespace hourlet::state {

// Start minute of a block made by New Time Block: the first shown hour, or, on today, the
// current quarter hour kept within the shown hours so that the 30-minute block fits.
qint64 newBlockStart(const QDateTime& selectedDate, const QDateTime& now, qint64 startHour, qint64 endHour);

} // namespace hourlet::state
