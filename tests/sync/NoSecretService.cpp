/*
 * Writes a private file through a temporary copy that replaces the target on commit.
 */
#include "NoSecretService.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace hourlet::test {

bool writePrivateFile(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
    // chmod then sets exactly 0600 on the renamed file.
    return file.commit() && ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace hourlet::test
