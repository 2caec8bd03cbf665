/*
 * Serves the portal's Settings Read method and SettingChanged signal over a named private
 * connection to the given bus address. The constructor connects and exports this object's slots
 * and signals at the portal path; start and stop claim or release the portal's service name.
 * setColorScheme stores the value Read answers with and announces it; Read counts calls and runs
 * the onRead hook. The destructor gives up the name, unexports the object and closes the
 * connection.
 */
#include "dbus/FakeDesktopPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>

namespace hourlet::test {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

FakeDesktopPortal::FakeDesktopPortal(const QString& busAddress, QObject* parent)
    : QObject(parent), m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("fakeDesktopPortal")))
{
    // The signal carries a variant; the bus relays only registered types.
    qRegisterMetaType<QDBusVariant>();
    m_bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    stop();
    m_bus.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fakeDesktopPortal"));
}

bool FakeDesktopPortal::start()
{
    return m_bus.registerService(portalService);
}

void FakeDesktopPortal::stop()
{
    m_bus.unregisterService(portalService);
}

void FakeDesktopPortal::setColorScheme(uint value)
{
    m_colorScheme = value;
    emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                        QDBusVariant(QVariant::fromValue(value)));
}

void FakeDesktopPortal::announceOtherSetting()
{
    // Same key as the colour scheme but another namespace, so a listener that checks only the key
    // would react wrongly.
    emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                        QDBusVariant(QVariant::fromValue(uint(1))));
}

QDBusVariant FakeDesktopPortal::Read(const QString& settingNamespace, const QString& key)
{
    // The count is raised and onRead runs before the answer is returned, so the hook sees this
    // call already counted while the caller still waits.
    ++m_reads;
    if (onRead)
        onRead();
    Q_UNUSED(settingNamespace);
    Q_UNUSED(key);
    // As the portal answers Read: the value wrapped in one more variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_colorScheme))));
}

} // namespace hourlet::test
