/*
 * Helpers that create empty files and set file times for tests; setModified gives the access and
 * modification times the same value.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

namespace hourlet::test {

QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

bool setModified(const QString& path, qint64 secondsSince1970)
{
    const utimbuf times{time_t(secondsSince1970), time_t(secondsSince1970)};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

} // namespace hourlet::test
