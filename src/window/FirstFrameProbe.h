#pragma once

#include <QObject>

class QWidget;

namespace hourlet::window {

// Reports on standard output, once, when a widget has painted its first frame, so the start-up
// benchmark can time the program from outside: the window's first frame, and the first frame of
// the task list with tasks in it. Installed only when HOURLET_STARTUP_PROBE is set.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "HOURLET_STARTUP_PROBE";
    static constexpr const char* message = "hourlet: first frame painted";
    static constexpr const char* taskListMessage = "hourlet: task list painted";

    static void installIfRequested(QWidget* widget, const char* reported = message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrameProbe(QObject* parent, const char* reported) : QObject(parent), m_message(reported) {}
    const char* m_message;
    bool m_reported = false;
};

} // namespace hourlet::window
