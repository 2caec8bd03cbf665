/*
 * Finds the user's generic data location through QStandardPaths and makes the program's own folder
 * inside it, turning each failure into a FileError.
 */
#include "platform/AppSupport.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace hourlet::platform {

QString applicationSupportDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw FileError(QStringLiteral("The Application Support folder could not be found."));
    const QString path = QDir(base).filePath(QStringLiteral("DayslabForThings3"));
    // mkpath also succeeds when the folder already exists, so every call returns the same path;
    // isDir is checked as well before the path is handed back.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw FileError(QStringLiteral("The folder “%1” could not be created.").arg(path));
    return path;
}

} // namespace hourlet::platform
