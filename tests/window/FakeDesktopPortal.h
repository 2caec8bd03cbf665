#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace hourlet::test {

// A D-Bus session bus of the test's own: dbus-daemon started with the session configuration and
// ended by its process ID. Made before anything in the process talks to D-Bus, it becomes the
// process's session bus (DBUS_SESSION_BUS_ADDRESS).
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    const QString& error() const { return m_error; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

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
