#pragma once

#include <QString>

#include <exception>

namespace hourlet::sync {

// The text logged for a failure: a cloud error with its code, the program's own errors by
// their description, anything else by what().
QString errorText(const std::exception& error);

} // namespace hourlet::sync
