#pragma once

#include <QString>

namespace hourlet::platform {

// The program's own data folder, "DayslabForThings3" inside the user's data location,
// created with its parents when missing. Throws FileError when it cannot be made.
QString applicationSupportDirectory();

} // namespace hourlet::platform
