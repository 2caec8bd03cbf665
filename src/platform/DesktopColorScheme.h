#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace hourlet::platform {

// The desktop's light or dark preference as the XDG desktop portal states it.
enum class ColorSchemePreference {
    none,  // no preference, or no portal: the desktop's own palette applies
    dark,
    light,
};

// Follows the desktop's colour-scheme setting through the XDG desktop portal on the session bus
// (org.freedesktop.portal.Settings, org.freedesktop.appearance color-scheme): read once without
// waiting for the answer, then kept up to date from the portal's change signal. Without a portal,
// or on a bus that cannot be reached, the preference stays none.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QObject* parent = nullptr);
    explicit DesktopColorScheme(const QDBusConnection& bus, QObject* parent = nullptr);

    ColorSchemePreference preference() const { return m_preference; }

    // The portal's value, a number possibly wrapped in variants: 1 dark, 2 light, anything else
    // (0, an unknown number, not a number) none.
    static ColorSchemePreference fromPortalValue(const QVariant& value);

signals:
    void preferenceChanged();

private slots:
    void onSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void readAnswered(QDBusPendingCallWatcher* call);
    void setPreference(ColorSchemePreference preference);

    QDBusConnection m_bus;
    ColorSchemePreference m_preference = ColorSchemePreference::none;
    // A change signal is newer than any answer still on its way to the first read.
    bool m_changeSeen = false;
};

} // namespace hourlet::platform
