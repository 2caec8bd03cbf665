#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace hourlet::test {

// A D-Bus session bus of the test's own: a dbus-daemon on a socket in a temporary folder, with a
// configuration of its own that names one empty service folder, so the bus starts no service of
// the machine (a desktop portal installed there would otherwise answer in place of the test's
// fakes). The daemon ends with this object, and with the process that made it however that ends
// (a test listing its functions exits without running destructors).
//
// With `becomeSessionBus`, made before anything in the process talks to D-Bus, it becomes the
// process's session bus (DBUS_SESSION_BUS_ADDRESS).
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(bool becomeSessionBus = true);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    const QString& error() const { return m_error; }
    // The daemon's process ID, 0 when it is not running.
    qint64 processId() const { return m_daemon.processId(); }
    // The folder the bus would look in for services to start on demand (kept empty).
    QString serviceFolder() const;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace hourlet::test
