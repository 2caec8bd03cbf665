#pragma once

#include <QObject>

namespace hourlet::platform {

// Tells when the application's locale changes: Qt delivers QEvent::LocaleChange to the
// application object (and to every widget); this emits localeChanged() once per change.
// One notifier serves the whole process, as the system's locale-change notice would.
class LocaleChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit LocaleChangeNotifier(QObject* parent = nullptr);

    static LocaleChangeNotifier* instance();

signals:
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace hourlet::platform
