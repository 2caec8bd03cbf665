#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace hourlet::platform {

// What the desktop knows about installed applications and how it opens web pages.
namespace Workspace {

// The folders that hold applications' desktop files, most important first: $XDG_DATA_HOME
// (default ~/.local/share) and then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
// each followed by "applications". Read from the environment at every call.
QStringList applicationFolders();

// The desktop file of the installed application with this desktop-file ID (such as
// "org.example.App.desktop"), or nothing when no application folder holds it. A "-" in the ID
// may stand for a sub-folder, as desktop-file IDs allow.
std::optional<QString> urlForApplication(const QString& desktopFileID);

// Opens a web address in the user's default browser; false when nothing could open it.
bool openURL(const QUrl& url);

} // namespace Workspace

} // namespace hourlet::platform
