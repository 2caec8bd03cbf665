/*
 * Builds the Things 3 errors, each with a kind, a detail and the description that the task list
 * shows, and sorts any failure from opening or reading the database into one of them. describe
 * checks in order: a Things3Error is copied as it is, a database error whose SQLite code is busy
 * or locked becomes busy, a file this user may not open becomes accessDenied, and anything else
 * becomes readFailed.
 */
#include "sources/Things3Error.h"

#include "platform/db/DatabaseError.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hourlet::sources {

Things3Error::Things3Error(Kind kind, QString detail, QString description)
    : Error(std::move(description)), m_kind(kind), m_detail(std::move(detail))
{
}

Things3Error Things3Error::databaseNotFound(const QString& detail)
{
    return Things3Error(Kind::databaseNotFound, detail, QStringLiteral("Things 3 database not found: ") + detail);
}

Things3Error Things3Error::readFailed()
{
    return Things3Error(Kind::readFailed, QString(),
                        QStringLiteral("Couldn't read the Things 3 database. Things 3 may have updated its data "
                                       "format \u2014 check for a Hourlet update, or re-select the database in "
                                       "case it moved."));
}

Things3Error Things3Error::busy()
{
    return Things3Error(Kind::busy, QString(),
                        QStringLiteral("The Things 3 database is busy: another program holds a lock on it. "
                                       "Hourlet will try again and show your tasks once it can read them."));
}

Things3Error Things3Error::accessDenied(const QString& path)
{
    return Things3Error(Kind::accessDenied, path,
                        QStringLiteral("Hourlet isn't allowed to read the Things 3 database at %1. Give your user "
                                       "read access to that file and its folders; Hourlet will try again.")
                            .arg(path));
}

std::shared_ptr<const Things3Error> Things3Error::describe(const std::exception& failure, const QString& path)
{
    // Copied into a shared pointer, so the result stays valid after the caught exception is gone.
    if (const auto* things = dynamic_cast<const Things3Error*>(&failure))
        return std::make_shared<const Things3Error>(*things);
    if (const auto* database = dynamic_cast<const platform::db::DatabaseError*>(&failure)) {
        // The low byte of an extended SQLite result code is its primary code, so extended codes
        // built on busy or locked match here too.
        const int primary = database->resultCode() & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            return std::make_shared<const Things3Error>(busy());
    }
    // Whatever SQLite made of it, a file this user may not open is said as such.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // The probe opens read-only and closes at once; only a refusal by permissions changes the
    // answer, while a missing file or any other errno falls through to readFailed.
    if (descriptor >= 0)
        ::close(descriptor);
    else if (errno == EACCES || errno == EPERM)
        return std::make_shared<const Things3Error>(accessDenied(path));
    return std::make_shared<const Things3Error>(readFailed());
}

} // namespace hourlet::sources
