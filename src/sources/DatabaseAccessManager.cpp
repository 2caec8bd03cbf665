#include "sources/DatabaseAccessManager.h"

#include "platform/UserDefaults.h"
#include "sources/ThingsDataFolders.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace hourlet::sources {

namespace {

const QString databaseFileName = QStringLiteral("main.sqlite");
const QString databaseFolderName = QStringLiteral("Things Database.thingsdatabase");

// The remembered form of a folder: its absolute path. Nothing for a folder without one.
std::optional<QByteArray> bookmarkData(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (absolute.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(absolute).toUtf8();
}

// The folder a bookmark names, while it still exists.
std::optional<QString> resolveBookmark(const QByteArray& data)
{
    const QString folder = QString::fromUtf8(data);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

bool startAccessing(const QString& folder)
{
    return QFileInfo(folder).isReadable();
}

QString databaseIn(const QString& folder)
{
    return QDir(folder).filePath(databaseFolderName + u'/' + databaseFileName);
}

} // namespace

const QString DatabaseAccessManager::bookmarkKey = QStringLiteral("things3DatabaseDirBookmark");

DatabaseAccessManager::DatabaseAccessManager(platform::FolderChooser chooser, platform::UserDefaults* defaults)
    : m_chooser(std::move(chooser)), m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{
}

QString DatabaseAccessManager::startFolder()
{
    QString home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = QFile::decodeName(entry->pw_dir);
    if (home.isEmpty())
        home = QDir::homePath();
    return QDir(home).filePath(QStringLiteral("Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"));
}

platform::FolderChooserRequest DatabaseAccessManager::chooserRequest()
{
    platform::FolderChooserRequest request;
    request.title = QStringLiteral("Select Things 3 Database Folder");
    request.acceptLabel = QStringLiteral("Grant Access");
    request.showsHiddenFiles = true;
    request.treatsPackagesAsDirectories = true;
    request.startFolder = startFolder();
    request.message = QStringLiteral(
        "Click Grant Access to give Hourlet read-only access to your Things 3 data. If the panel doesn't show the "
        "\"JLMPQHK86H.com.culturedcode.ThingsMac\" folder, press \u2318\u21e7G and paste: ~/Library/Group Containers/");
    return request;
}

DatabaseAccessResult DatabaseAccessManager::requestAccess()
{
    const std::optional<QString> folder = m_chooser ? m_chooser(chooserRequest()) : std::nullopt;
    if (!folder || folder->isEmpty())
        return DatabaseAccessResult::cancelled();
    const std::optional<QString> path = resolveDatabasePath(*folder);
    if (!path)
        return DatabaseAccessResult::noDatabase();
    const std::optional<QByteArray> bookmark = bookmarkData(*folder);
    if (!bookmark)
        return DatabaseAccessResult::granted(*path, false);
    m_defaults.setData(*bookmark, bookmarkKey);
    restoreAccess();
    return DatabaseAccessResult::granted(*path, true);
}

std::optional<QString> DatabaseAccessManager::restoreAccess()
{
    const std::optional<QByteArray> data = m_defaults.dataForKey(bookmarkKey);
    if (!data)
        return std::nullopt;
    const std::optional<QString> folder = resolveBookmark(*data);
    if (!folder || !startAccessing(*folder))
        return std::nullopt;
    // Access needs no stopping here; recording the folder is all that is left of it.
    m_accessingURL = *folder;
    if (const std::optional<QString> path = resolveDatabasePath(*folder))
        return path;
    m_accessingURL.reset();
    return std::nullopt;
}

std::optional<QString> DatabaseAccessManager::resolveDatabasePath(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& candidate : {dir.filePath(databaseFileName), databaseIn(folder)}) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    for (const QFileInfo& child : thingsDataFoldersNewestFirst(folder)) {
        const QString candidate = databaseIn(child.filePath());
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

} // namespace hourlet::sources
