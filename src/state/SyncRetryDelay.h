#pragma once

#include <QtGlobal>

namespace hourlet::state {

// Seconds to wait before retrying a failed sync start, given how many retries were armed
// before: 5, 10, 20, ... doubling up to 300.
double syncRetryDelay(qint64 attempt);

} // namespace hourlet::state
