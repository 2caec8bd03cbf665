#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <functional>

namespace hourlet::test {

// The part of the XDG desktop portal that tells the desktop's colour scheme: the Settings
// interface at the portal's name and path, on a connection of its own. The test sets the value
// (0 no preference, 1 dark, 2 light) and the portal announces the change as the real one does.
class FakeDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakeDesktopPortal(const QString& busAddress, QObject* parent = nullptr);
    ~FakeDesktopPortal() override;

    // Takes the portal's name on the bus, or gives it up (a desktop without a portal).
    bool start();
    void stop();

    // Sets the colour scheme and sends SettingChanged.
    void setColorScheme(uint value);
    // Sends SettingChanged for a setting of another namespace, which listeners must ignore.
    void announceOtherSetting();

    int reads() const { return m_reads; }
    // Called after each read is answered.
    std::function<void()> onRead;

public slots:
    QDBusVariant Read(const QString& settingNamespace, const QString& key);

signals:
    void SettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    uint m_colorScheme = 0;
    int m_reads = 0;
};

} // namespace hourlet::test
