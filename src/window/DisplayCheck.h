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

// What the program says when the display the environment names cannot be reached (DISPLAY
// naming no running server, say). toolkitMessage is the toolkit's own abort message, which lists
// the platform plugins installed: a Wayland session is told when the Wayland plugin is missing.
QString unreachableDisplayMessage(const QProcessEnvironment& environment, const QString& toolkitMessage = {});

// While it lives, the toolkit's abort for a display it cannot connect to becomes the program's
// own message (unreachableDisplayMessage) and exit status 1. It holds back the toolkit's other
// messages meanwhile and hands them on when it ends. Made just before the application object and
// ended just after it, once.
class DisplayConnectionGuard {
public:
    explicit DisplayConnectionGuard(const QProcessEnvironment& environment);
    ~DisplayConnectionGuard();
    DisplayConnectionGuard(const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator=(const DisplayConnectionGuard&) = delete;
};

} // namespace hourlet::window
