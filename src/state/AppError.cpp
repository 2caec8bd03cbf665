#include "state/AppError.h"

namespace hourlet::state {

// Rethrows the exception in flight to sort it by type, and keeps its pointer so that the captured
// error can rethrow the original.
AppError captureCurrentError()
{
    const std::exception_ptr current = std::current_exception();
    try {
        throw;
    } catch (const Error& e) {
        return std::make_shared<CapturedError>(e.description(), current);
    } catch (const std::exception& e) {
        return std::make_shared<CapturedError>(QString::fromUtf8(e.what()), current);
    } catch (...) {
        return std::make_shared<CapturedError>(QStringLiteral("An unknown error occurred."), current);
    }
}

} // namespace hourlet::state
