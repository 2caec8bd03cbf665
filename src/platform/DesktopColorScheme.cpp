#include "platform/DesktopColorScheme.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace hourlet::platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent) : DesktopColorScheme(QDBusConnection::sessionBus(), parent) {}

DesktopColorScheme::DesktopColorScheme(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // Listening first, so a change made while the first read is on its way is not lost. The bus
    // follows the portal's name, so a portal started later is heard too. It matches the signal's
    // arguments to the slot's by the names of registered types, and nothing else in the program
    // registers the variant's type before this.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qWarning("Cannot follow the desktop's light or dark preference: %s. Auto keeps the one read at start.",
                 qUtf8Printable(m_bus.lastError().message()));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Never waits: the window appears at once and takes the desktop's colours when they arrive.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::readAnswered);
}

ColorSchemePreference DesktopColorScheme::fromPortalValue(const QVariant& value)
{
    QVariant inner = value;
    // Read answers a variant inside a variant; the change signal carries one.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool isNumber = false;
    const uint number = inner.toUInt(&isNumber);
    if (!isNumber || inner.metaType() == QMetaType::fromType<QString>())
        return ColorSchemePreference::none;
    switch (number) {
    case 1:
        return ColorSchemePreference::dark;
    case 2:
        return ColorSchemePreference::light;
    default:
        return ColorSchemePreference::none;
    }
}

void DesktopColorScheme::readAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    // No portal, an old one without the setting, or no answer: the desktop palette stays.
    if (m_changeSeen || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    setPreference(fromPortalValue(reply.arguments().constFirst()));
}

void DesktopColorScheme::onSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value)
{
    if (settingNamespace != appearanceNamespace || key != colorSchemeKey)
        return;
    m_changeSeen = true;
    setPreference(fromPortalValue(value.variant()));
}

void DesktopColorScheme::setPreference(ColorSchemePreference preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    emit preferenceChanged();
}

} // namespace hourlet::platform
