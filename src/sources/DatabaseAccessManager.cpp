/*
 * Finds the database file under a folder, and remembers the folder the user chose in the user
 * defaults under bookmarkKey as its cleaned absolute path in UTF-8. requestAccess() shows the
 * chooser, checks the answer with resolveDatabasePath(), stores the bookmark and then calls
 * restoreAccess(). restoreAccess() reads the bookmark back, records the folder as accessingURL
 * while it is readable and returns the database in it. reachableDatabase() and startFolder() look
 * first in the group container under the home folder, then in the remembered folder, without
 * asking.
 */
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
    // cleanPath drops "." and ".." parts and a trailing slash, so /a/b/../c/ is stored as /a/c.
    return QDir::cleanPath(absolute).toUtf8();
}

// The folder a bookmark names, while it still exists.
std::optional<QString> resolveBookmark(const QByteArray& data)
{
    const QString folder = QString::fromUtf8(data);
    // A bookmark whose folder was removed, or that now names a file, resolves to nothing.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

bool startAccessing(const QString& folder)
{
    // Readability is all this checks; nothing is opened.
    return QFileInfo(folder).isReadable();
}

QString databaseIn(const QString& folder)
{
    // For /x this gives /x/<databaseFolderName>/main.sqlite.
    return QDir(folder).filePath(databaseFolderName + u'/' + databaseFileName);
}

} // namespace

const QString DatabaseAccessManager::bookmarkKey = QStringLiteral("things3DatabaseDirBookmark");

DatabaseAccessManager::DatabaseAccessManager(platform::FolderChooser chooser, platform::UserDefaults* defaults)
    : m_chooser(std::move(chooser)), m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{
}

namespace {

QString homeFolder()
{
    QString home;
    // Reads the home folder of the real user from the password database, which does not depend on
    // $HOME, and falls back to QDir::homePath() when there is no entry or folder.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = QFile::decodeName(entry->pw_dir);
    if (home.isEmpty())
        home = QDir::homePath();
    return home;
}

} // namespace

QString DatabaseAccessManager::thingsContainer()
{
    return QDir(homeFolder()).filePath(QStringLiteral("Library/Group Containers/JLMPQHK86H.com.culturedcode.ThingsMac"));
}

QString DatabaseAccessManager::startFolder() const
{
    // The container wins over the remembered folder whenever it exists.
    if (const QString container = thingsContainer(); QFileInfo(container).isDir())
        return container;
    if (const std::optional<QByteArray> data = m_defaults.dataForKey(bookmarkKey)) {
        if (const std::optional<QString> lastChosen = resolveBookmark(*data))
            return *lastChosen;
    }
    // The home folder the user works in ($HOME), as the rest of the desktop has it.
    return QDir::homePath();
}

std::optional<QString> DatabaseAccessManager::reachableDatabase() const
{
    // A container without a database falls through to the remembered folder.
    if (const std::optional<QString> path = resolveDatabasePath(thingsContainer()))
        return path;
    if (const std::optional<QByteArray> data = m_defaults.dataForKey(bookmarkKey)) {
        if (const std::optional<QString> lastChosen = resolveBookmark(*data))
            return resolveDatabasePath(*lastChosen);
    }
    return std::nullopt;
}

platform::FolderChooserRequest DatabaseAccessManager::chooserRequest() const
{
    platform::FolderChooserRequest request;
    request.title = QStringLiteral("Select Things 3 Database Folder");
    request.acceptLabel = QStringLiteral("Grant Access");
    request.showsHiddenFiles = true;
    request.treatsPackagesAsDirectories = true;
    request.startFolder = startFolder();
    request.message = QStringLiteral(
        "Click Grant Access to give Hourlet read-only access to your Things 3 data. If the panel doesn't show the "
        "Things folder you copied from your Mac, type its path above: the folder that holds "
        "\"Things Database.thingsdatabase\" or a \"ThingsData-\" folder.");
    return request;
}

DatabaseAccessResult DatabaseAccessManager::requestAccess()
{
    // Without a chooser, the request counts as cancelled, like an empty answer.
    const std::optional<QString> folder = m_chooser ? m_chooser(chooserRequest()) : std::nullopt;
    if (!folder || folder->isEmpty())
        return DatabaseAccessResult::cancelled();
    const std::optional<QString> path = resolveDatabasePath(*folder);
    // A folder without a database stores nothing, and the previous bookmark stays.
    if (!path)
        return DatabaseAccessResult::noDatabase();
    const std::optional<QByteArray> bookmark = bookmarkData(*folder);
    if (!bookmark)
        return DatabaseAccessResult::granted(*path, false);
    // The bookmark is stored first so that restoreAccess() reads the new folder and sets
    // accessingURL; its result is not used here.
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
    // accessingURL stays set only when a database path is returned.
    if (const std::optional<QString> path = resolveDatabasePath(*folder))
        return path;
    m_accessingURL.reset();
    return std::nullopt;
}

std::optional<QString> DatabaseAccessManager::resolveDatabasePath(const QString& folder)
{
    const QDir dir(folder);
    // The direct file is tried before the nested one; the first that exists wins.
    for (const QString& candidate : {dir.filePath(databaseFileName), databaseIn(folder)}) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // Children are tried in the order that function gives them, and the first holding a database
    // wins.
    for (const QFileInfo& child : thingsDataFoldersNewestFirst(folder)) {
        const QString candidate = databaseIn(child.filePath());
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

} // namespace hourlet::sources
