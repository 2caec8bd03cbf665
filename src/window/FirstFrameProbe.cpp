#include "window/FirstFrameProbe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace hourlet::window {

void FirstFrameProbe::installIfRequested(QWidget* window)
{
    if (qEnvironmentVariableIsEmpty(environmentVariable) || !window)
        return;
    window->installEventFilter(new FirstFrameProbe(window));
}

bool FirstFrameProbe::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_reported) {
        m_reported = true;
        // The paint event is drawn into the backing store and flushed when it returns; report
        // right after that, on the next turn of the event loop.
        QTimer::singleShot(0, this, [] {
            std::fputs(message, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }
    return false;
}

} // namespace hourlet::window
