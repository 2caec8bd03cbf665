#pragma once

#include <QIcon>
#include <QString>

namespace hourlet::platform {

// The icon for one of the program's symbol names ("folder", "star.fill", "chevron.left",
// "xmark.circle.fill", ...): the desktop theme's icon when the theme has one, else the program's
// own drawing, so every symbol shows on a machine without an icon theme.
QIcon symbolIcon(const QString& symbolName);

} // namespace hourlet::platform
