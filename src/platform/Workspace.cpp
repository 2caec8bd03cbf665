#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace hourlet::platform::Workspace {

namespace {

QString environmentPath(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The relative paths an ID can name: "a-b-c.desktop" can be "a-b-c.desktop", "a/b-c.desktop",
// "a-b/c.desktop" or "a/b/c.desktop".
QStringList relativePaths(const QString& desktopFileID)
{
    QStringList paths{desktopFileID};
    for (qsizetype i = 0; i < desktopFileID.size(); ++i) {
        if (desktopFileID.at(i) != u'-')
            continue;
        const QStringList current = paths;
        for (const QString& path : current) {
            QString nested = path;
            nested[i] = u'/';
            paths.append(nested);
        }
    }
    return paths;
}

} // namespace

QStringList applicationFolders()
{
    QString dataHome = environmentPath("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = environmentPath("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");

    QStringList folders{QDir(dataHome).filePath(QStringLiteral("applications"))};
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts)) {
        // Relative entries are invalid in the XDG lists and would depend on the working folder.
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString folder = QDir(dir).filePath(QStringLiteral("applications"));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::optional<QString> urlForApplication(const QString& desktopFileID)
{
    // An ID is a file name, never a path of its own: one with a separator or a parent step would
    // let the lookup leave the application folders.
    if (desktopFileID.isEmpty() || desktopFileID.contains(u'/') || desktopFileID.startsWith(u'.')
        || !desktopFileID.endsWith(QStringLiteral(".desktop")))
        return std::nullopt;
    const QStringList candidates = relativePaths(desktopFileID);
    for (const QString& folder : applicationFolders()) {
        for (const QString& relative : candidates) {
            const QFileInfo file(QDir(folder).filePath(relative));
            if (file.isFile())
                return file.absoluteFilePath();
        }
    }
    return std::nullopt;
}

bool openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace hourlet::platform::Workspace
