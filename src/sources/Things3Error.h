#pragma once

#include "platform/Error.h"

#include <memory>

namespace hourlet::sources {

// The error of the Things 3 side; its description is what the task list shows.
class Things3Error : public Error {
public:
    enum class Kind { databaseNotFound, readFailed, busy, accessDenied };

    // "Things 3 database not found: " followed by the detail.
    static Things3Error databaseNotFound(const QString& detail);
    // The file is no database, or not one in the form Things 3 writes now.
    static Things3Error readFailed();
    // Another program holds the database locked; the provider tries again.
    static Things3Error busy();
    // The file's permissions keep this user from reading it; the detail is its path.
    static Things3Error accessDenied(const QString& path);

    // Why opening or reading the database at path failed: busy when SQLite found it locked,
    // accessDenied when this user may not read the file now, readFailed otherwise.
    static std::shared_ptr<const Things3Error> describe(const std::exception& failure, const QString& path);

    Kind kind() const { return m_kind; }
    // The detail of databaseNotFound, the path of accessDenied; empty otherwise.
    QString detail() const { return m_detail; }

private:
    Things3Error(Kind kind, QString detail, QString description);
    Kind m_kind;
    QString m_detail;
};

} // namespace hourlet::sources
