/*
 * Turns the toolkit's failure to reach a display into the program's own message and exit status 1.
 * missingDisplayMessage checks the environment before the toolkit starts. DisplayConnectionGuard
 * installs guardHandler while the application object is built. The handler exits on the fatal
 * platform-plugin message, passes other fatal messages to the previous handler, and holds every
 * other message until the guard ends and replays it. The state lives in file-scope pointers
 * because a message handler is a plain function.
 */
#include "window/DisplayCheck.h"

#include <QList>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace hourlet::window {

namespace {

// An empty value counts as unset, so DISPLAY= names no display.
bool isSet(const QProcessEnvironment& environment, const QString& name)
{
    return !environment.value(name).isEmpty();
}

// The plugin name without its options ("offscreen:size=800x600" is "offscreen").
QString pluginName(const QString& entry)
{
    return entry.section(u':', 0, 0).trimmed().toLower();
}

// The category is kept as its own string because the message is replayed after the handler call
// has returned.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

// The guard's state; a message handler is a plain function.
QtMessageHandler previousHandler = nullptr;
QProcessEnvironment* guardEnvironment = nullptr;
QList<HeldMessage>* heldMessages = nullptr;

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The toolkit gives up with this fatal message when no platform plugin could start.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s\n", qPrintable(unreachableDisplayMessage(*guardEnvironment, text)));
        // Flushed by hand, because std::_Exit ends the process without flushing stdio buffers or
        // running atexit handlers.
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (type == QtFatalMsg) {
        previousHandler(type, context, text);
        return;
    }
    heldMessages->append({type, QString::fromLatin1(context.category ? context.category : "default"), text});
}

// The plugins the toolkit's abort message lists as installed ("Available platform plugins are:
// eglfs, …, xcb."), or nothing when it lists none.
std::optional<QStringList> availablePlatformPlugins(const QString& toolkitMessage)
{
    static const QLatin1String marker("Available platform plugins are:");
    const qsizetype start = toolkitMessage.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    // From "Available platform plugins are: eglfs, xcb." plus more lines, only the rest of that
    // line is kept. The full stop is dropped and each name is lower-cased, giving eglfs and xcb.
    QString list = toolkitMessage.mid(start + marker.size()).section(u'\n', 0, 0).trimmed();
    if (list.endsWith(u'.'))
        list.chop(1);
    QStringList plugins;
    for (const QString& plugin : list.split(u',', Qt::SkipEmptyParts))
        plugins << pluginName(plugin);
    return plugins;
}

} // namespace

QString unreachableDisplayMessage(const QProcessEnvironment& environment, const QString& toolkitMessage)
{
    const std::optional<QStringList> plugins = availablePlatformPlugins(toolkitMessage);
    // Only when the message lists its plugins and wayland is missing; with no list the general
    // message below is used.
    if (isSet(environment, QStringLiteral("WAYLAND_DISPLAY")) && plugins
        && !plugins->contains(QStringLiteral("wayland"))) {
        return QStringLiteral(
                   "Hourlet cannot open its window: the Wayland display server at WAYLAND_DISPLAY=%1 needs Qt's "
                   "Wayland platform plugin, which is not installed.\n"
                   "Install the Debian package qt6-wayland (sudo apt-get install qt6-wayland), or start Hourlet "
                   "on an X server.")
            .arg(environment.value(QStringLiteral("WAYLAND_DISPLAY")));
    }
    QStringList named;
    // With both variables set the text names both, joined by "or"; with neither, a general phrase
    // stands in.
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        if (isSet(environment, name))
            named << QStringLiteral("%1=%2").arg(name, environment.value(name));
    }
    return QStringLiteral(
               "Hourlet cannot open its window: no display server answers at %1.\n"
               "Start Hourlet from a desktop session, or under a virtual display such as xvfb-run.")
        .arg(named.isEmpty() ? QStringLiteral("the display the system names") : named.join(QStringLiteral(" or ")));
}

DisplayConnectionGuard::DisplayConnectionGuard(const QProcessEnvironment& environment)
{
    guardEnvironment = new QProcessEnvironment(environment);
    heldMessages = new QList<HeldMessage>;
    previousHandler = qInstallMessageHandler(guardHandler);
}

DisplayConnectionGuard::~DisplayConnectionGuard()
{
    // The previous handler is restored first, so messages raised during the replay go to it rather
    // than into the list being freed.
    qInstallMessageHandler(previousHandler);
    const QList<HeldMessage> held = *heldMessages;
    delete heldMessages;
    heldMessages = nullptr;
    delete guardEnvironment;
    guardEnvironment = nullptr;
    for (const HeldMessage& message : held) {
        const QByteArray category = message.category.toLatin1();
        // The replayed context keeps only the category; category holds the bytes while the call
        // runs.
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        previousHandler(message.type, context, message.text);
    }
}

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
    // With no platform requested, either display variable is enough.
    if (requested.isEmpty()) {
        if (hasX11 || hasWayland)
            return std::nullopt;
    } else {
        // For "wayland;xcb" with only DISPLAY set, wayland is passed over and xcb accepts.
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
    // Reached only when no entry could start, e.g. QT_QPA_PLATFORM=xcb without DISPLAY.
    return QStringLiteral(
        "Hourlet cannot open its window: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start Hourlet from a desktop session, or under a virtual display such as xvfb-run.");
}

} // namespace hourlet::window
