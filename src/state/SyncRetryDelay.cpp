/*
 * Exponential backoff: a 5-second base doubled per attempt, with a cap.
 */
#include "state/SyncRetryDelay.h"

#include <algorithm>
#include <cmath>

namespace hourlet::state {

namespace {
constexpr double baseDelay = 5.0;
constexpr double maximumDelay = 300.0;
} // namespace

double syncRetryDelay(qint64 attempt)
{
    // A negative attempt counts as 0. Attempt 6 would give 320, so it gives 300.
    return std::min(baseDelay * std::pow(2.0, double(std::max<qint64>(attempt, 0))), maximumDelay);
}

} // namespace hourlet::state
