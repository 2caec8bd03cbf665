#pragma once

#include "platform/Error.h"

#include <SQLiteCpp/Exception.h>

namespace hourlet::platform::db {

// An error of SQLite or of the access layer, with SQLite's result code where there is one.
class DatabaseError : public Error {
public:
    DatabaseError(QString message, int resultCode = -1)
        : Error(std::move(message)), m_resultCode(resultCode) {}
    static DatabaseError from(const SQLite::Exception& e)
    {
        return DatabaseError(QString::fromUtf8(e.what()), e.getErrorCode());
    }
    int resultCode() const { return m_resultCode; }

private:
    int m_resultCode;
};

// An update found no row with the record's primary key.
class RecordNotFoundError : public DatabaseError {
public:
    RecordNotFoundError(const QString& table, const QString& key)
        : DatabaseError(QStringLiteral("Record not found in table %1: %2").arg(table, key)) {}
};

} // namespace hourlet::platform::db
