#include "platform/LocaleChangeNotifier.h"

#include <QCoreApplication>
#include <QEvent>

namespace hourlet::platform {

LocaleChangeNotifier::LocaleChangeNotifier(QObject* parent) : QObject(parent)
{
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LocaleChangeNotifier* LocaleChangeNotifier::instance()
{
    static LocaleChangeNotifier* notifier = new LocaleChangeNotifier(QCoreApplication::instance());
    return notifier;
}

bool LocaleChangeNotifier::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the event of every widget too; the application's own
    // event stands for the one change.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        emit localeChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace hourlet::platform
