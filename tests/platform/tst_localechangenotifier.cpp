#include "platform/LocaleChangeNotifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet::platform;

class TestLocaleChangeNotifier : public QObject {
    Q_OBJECT

private slots:
    void emitsOncePerApplicationLocaleChange()
    {
        LocaleChangeNotifier notifier;
        QSignalSpy spy(&notifier, &LocaleChangeNotifier::localeChanged);
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        QCOMPARE(spy.count(), 1);

        // The same event sent on to other objects (as Qt does for every widget) is not a new change.
        QObject other;
        QEvent forwarded(QEvent::LocaleChange);
        QCoreApplication::sendEvent(&other, &forwarded);
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_MAIN(TestLocaleChangeNotifier)
#include "tst_localechangenotifier.moc"
