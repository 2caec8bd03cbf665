#pragma once

#include <QHash>

#include "platform/db/Record.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace hourlet::store {

// The storage class that each result column of a statement is declared to hold (by SQLite's
// affinity rules: SQLITE_INTEGER, SQLITE_FLOAT or SQLITE_TEXT), 0 where the column has no fixed
// kind. Worked out once per statement.
class DeclaredKinds {
public:
    explicit DeclaredKinds(sqlite3_stmt* statement);

    // Throws the row error (a DatabaseError) when a value of the current row is not of the kind
    // its column is declared to hold: text in an INTEGER column, a fraction where an integer
    // belongs, bytes in a TEXT column. SQLite keeps such values as they were written, and read
    // as the declared kind they would silently become 0 or garbled text, so a damaged row would
    // turn into a record with made-up values. NULL is left to the record's reader, which
    // refuses it where a value is required. Call it before reading the row.
    void requireOnCurrentRow() const;

private:
    sqlite3_stmt* m_statement;
    QList<int> m_kinds;
};

// "SELECT * FROM <table> <clause>", every row checked against its columns' declared kinds
// before it becomes a record.
template<class R>
QList<R> readRecords(platform::db::Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    using platform::db::RecordTable;
    platform::db::PreparedStatement query(
        db, QStringLiteral("SELECT * FROM %1 %2").arg(QLatin1String(RecordTable<R>::table), clause));
    query.bindAll(arguments);
    QList<R> records;
    const platform::db::Row row(query);
    const DeclaredKinds kinds(query.handle());
    while (query.step()) {
        kinds.requireOnCurrentRow();
        records.append(RecordTable<R>::fromRow(row));
    }
    return records;
}

// The record with that primary key, checked as readRecords checks.
template<class R>
std::optional<R> readRecord(platform::db::Connection& db, const QVariant& key)
{
    const QList<R> found = readRecords<R>(
        db, QStringLiteral("WHERE %1 = ?").arg(QLatin1String(platform::db::RecordTable<R>::primaryKey)), {key});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// The texts of the first column of a query's rows, whole (an embedded NUL included).
QStringList readTexts(platform::db::Connection& db, const QString& sql, const QVariantList& arguments);

// Text of the first column -> integer of the second, for each row of the query.
QHash<QString, qint64> readTextToInteger(platform::db::Connection& db, const QString& sql);

} // namespace hourlet::store
