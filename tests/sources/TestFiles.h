#pragma once

#include <QString>

namespace hourlet::test {

// Creates an empty file, with the folders above it, and gives back its path.
QString touch(const QString& path);

// Sets a file's or folder's modification time (seconds since 1970); false when it cannot.
bool setModified(const QString& path, qint64 secondsSince1970);

} // namespace hourlet::test
