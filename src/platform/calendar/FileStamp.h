#pragma once

#include <QString>

namespace hourlet::platform::calendar {

// What tells whether a file changed since it was read: a rewrite in place changes the
// modification time or size, a replacement by rename also the inode.
struct FileStamp {
    bool exists = false;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;

    static FileStamp of(const QString& path);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

} // namespace hourlet::platform::calendar
