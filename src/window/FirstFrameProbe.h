#pragma once

#include <QObject>

class QWidget;

namespace hourlet::window {

// Reports on standard output, once, when a window has painted its first frame, so the start-up
// benchmark can time the program from outside. Installed only when HOURLET_STARTUP_PROBE is set.
class FirstFrameProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "HOURLET_STARTUP_PROBE";
    static constexpr const char* message = "hourlet: first frame painted";

    static void installIfRequested(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstFrameProbe(QObject* parent) : QObject(parent) {}
    bool m_reported = false;
};

} // namespace hourlet::window
