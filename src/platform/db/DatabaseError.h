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

// A write to a database of the program's own failed because of where the file lies: the disk
// that holds its folder is full, or the folder (or the file) cannot be written. The description
// says so and names the place; the result code is SQLite's.
class StorageError : public DatabaseError {
public:
    enum class Cause { noSpace, notWritable };

    StorageError(Cause cause, QString place, int resultCode, QString description)
        : DatabaseError(std::move(description), resultCode), m_cause(cause), m_place(std::move(place)) {}

    Cause cause() const { return m_cause; }
    // The folder whose disk is full, or the folder or file that cannot be written.
    const QString& place() const { return m_place; }

private:
    Cause m_cause;
    QString m_place;
};

// An update found no row with the record's primary key.
class RecordNotFoundError : public DatabaseError {
public:
    RecordNotFoundError(const QString& table, const QString& key)
        : DatabaseError(QStringLiteral("Record not found in table %1: %2").arg(table, key)) {}
};

} // namespace hourlet::platform::db
