/*
 * Reads a file's stamp with stat; a path that cannot be stat'ed gives the default stamp, whose
 * exists is false.
 */
#include "platform/calendar/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace hourlet::platform::calendar {

namespace {

qint64 nanoseconds(const timespec& time)
{
    // Combines seconds and nanoseconds so two stamps compare with full precision.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, qint64(status.st_ino), qint64(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

} // namespace hourlet::platform::calendar
