#include "window/FirstFrameProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace hourlet::window {

void FirstFrameProbe::installIfRequested(QWidget* widget, const char* reported)
{
    if (qEnvironmentVariableIsEmpty(environmentVariable) || !widget)
        return;
    // On the application, installed after the program's own filters, so that it sees the paint
    // first and reports the frame before the work that the program starts after it.
    qApp->installEventFilter(new FirstFrameProbe(widget, reported));
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_reported && watched == parent()) {
        m_reported = true;
        qApp->removeEventFilter(this);
        // The paint event is drawn into the backing store and flushed when it returns; report
        // right after that, on the next turn of the event loop.
        QTimer::singleShot(0, this, [reported = m_message] {
            std::fputs(reported, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }
    return false;
}

} // namespace hourlet::window
