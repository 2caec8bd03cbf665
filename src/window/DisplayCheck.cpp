#include "window/DisplayCheck.h"

#include <QStringList>

namespace hourlet::window {

namespace {

bool isSet(const QProcessEnvironment& environment, const QString& name)
{
    return !environment.value(name).isEmpty();
}

// The plugin name without its options ("offscreen:size=800x600" is "offscreen").
QString pluginName(const QString& entry)
{
    return entry.section(u':', 0, 0).trimmed().toLower();
}

} // namespace

std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment)
{
    static const QStringList withoutDisplayServer{
        QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("minimalegl"),
        QStringLiteral("vnc"), QStringLiteral("linuxfb"), QStringLiteral("eglfs"), QStringLiteral("vkkhrdisplay"),
    };
    const bool hasX11 = isSet(environment, QStringLiteral("DISPLAY"));
    const bool hasWayland = isSet(environment, QStringLiteral("WAYLAND_DISPLAY"));

    // Qt tries the platforms of a ";"-separated list in order; one that can start is enough.
    const QStringList requested = environment.value(QStringLiteral("QT_QPA_PLATFORM")).split(u';', Qt::SkipEmptyParts);
    if (requested.isEmpty()) {
        if (hasX11 || hasWayland)
            return std::nullopt;
    } else {
        for (const QString& entry : requested) {
            const QString name = pluginName(entry);
            if (withoutDisplayServer.contains(name))
                return std::nullopt;
            if (name == QStringLiteral("xcb") && hasX11)
                return std::nullopt;
            if (name.startsWith(QStringLiteral("wayland")) && hasWayland)
                return std::nullopt;
            if (name != QStringLiteral("xcb") && !name.startsWith(QStringLiteral("wayland")))
                return std::nullopt; // a platform we do not know: let the toolkit decide
        }
    }
    return QStringLiteral(
        "Hourlet cannot open its window: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start Hourlet from a desktop session, or under a virtual display such as xvfb-run.");
}

} // namespace hourlet::window
