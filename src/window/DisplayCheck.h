#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace hourlet::window {

// Why the program cannot open a window in this environment, or nothing when it can try: with no
// QT_QPA_PLATFORM it needs DISPLAY or WAYLAND_DISPLAY; a platform plugin that draws without a
// display server (offscreen, minimal, vnc, linuxfb, eglfs) needs neither. Checked before the
// toolkit starts, since the toolkit aborts without a usable display.
std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment);

} // namespace hourlet::window
