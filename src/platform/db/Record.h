#pragma once

#include "platform/db/DatabasePool.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <SQLiteCpp/Statement.h>

#include <optional>

namespace hourlet::platform::db {

// The current row of a statement, read by column name. A NULL in a required column is an
// error, so a damaged row never turns into a record with made-up values.
class Row {
public:
    explicit Row(SQLite::Statement& statement) : m_statement(statement) {}

    bool isNull(const char* column) const;
    QString text(const char* column) const;
    qint64 int64(const char* column) const;
    double real(const char* column) const;
    QByteArray blob(const char* column) const;
    std::optional<QString> optionalText(const char* column) const;
    std::optional<qint64> optionalInt64(const char* column) const;
    std::optional<double> optionalReal(const char* column) const;

private:
    SQLite::Column required(const char* column) const;
    SQLite::Statement& m_statement;
};

// The columns of one row, by name; an invalid QVariant is written as NULL.
using Columns = QList<QPair<const char*, QVariant>>;

// A record type R maps to one table by specialising RecordTable<R> with:
//   static constexpr const char* table;        the table name
//   static constexpr const char* primaryKey;   the primary-key column
//   static R fromRow(const Row&);              a record from a row, by column name
//   static Columns columns(const R&);          every column of the record, by name
template<class R>
struct RecordTable;

// Binds a value to a 1-based placeholder: null, integer, double, text or bytes.
void bindValue(SQLite::Statement& statement, int index, const QVariant& value);
void bindAll(SQLite::Statement& statement, const QVariantList& arguments);

// Rows changed by the connection's last statement.
int changes(Connection& db);

// "SELECT * FROM <table> <clause>", e.g. fetchAll<TimeBlock>(db, "WHERE date = ? ORDER BY startTime", {day}).
template<class R>
QList<R> fetchAll(Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    SQLite::Statement query(db, QStringLiteral("SELECT * FROM %1 %2")
                                    .arg(QLatin1String(RecordTable<R>::table), clause).toStdString());
    bindAll(query, arguments);
    QList<R> records;
    const Row row(query);
    while (query.executeStep())
        records.append(RecordTable<R>::fromRow(row));
    return records;
}

template<class R>
std::optional<R> fetchOne(Connection& db, const QVariant& key)
{
    QList<R> found = fetchAll<R>(db, QStringLiteral("WHERE %1 = ?").arg(QLatin1String(RecordTable<R>::primaryKey)), {key});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

template<class R>
qint64 fetchCount(Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    SQLite::Statement query(db, QStringLiteral("SELECT count(*) FROM %1 %2")
                                    .arg(QLatin1String(RecordTable<R>::table), clause).toStdString());
    bindAll(query, arguments);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

template<class R>
void insert(Connection& db, const R& record)
{
    const Columns columns = RecordTable<R>::columns(record);
    QStringList names, marks;
    QVariantList values;
    for (const auto& [name, value] : columns) {
        names << QLatin1String(name);
        marks << QStringLiteral("?");
        values << value;
    }
    SQLite::Statement statement(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(QLatin1String(RecordTable<R>::table), names.join(u", "), marks.join(u", "))
                                        .toStdString());
    bindAll(statement, values);
    statement.exec();
}

// Writes every column of the row with the record's key; RecordNotFoundError when there is none.
template<class R>
void update(Connection& db, const R& record)
{
    const Columns columns = RecordTable<R>::columns(record);
    QStringList assignments;
    QVariantList values;
    QVariant key;
    for (const auto& [name, value] : columns) {
        if (qstrcmp(name, RecordTable<R>::primaryKey) == 0)
            key = value;
        else {
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(name));
            values << value;
        }
    }
    values << key;
    SQLite::Statement statement(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                        .arg(QLatin1String(RecordTable<R>::table), assignments.join(u", "),
                                             QLatin1String(RecordTable<R>::primaryKey))
                                        .toStdString());
    bindAll(statement, values);
    if (statement.exec() == 0)
        throw RecordNotFoundError(QLatin1String(RecordTable<R>::table), key.toString());
}

// Updates the row with the record's key, or inserts it when there is none.
template<class R>
void save(Connection& db, const R& record)
{
    try {
        update(db, record);
    } catch (const RecordNotFoundError&) {
        insert(db, record);
    }
}

// Deletes the row with that key; whether there was one.
template<class R>
bool deleteOne(Connection& db, const QVariant& key)
{
    SQLite::Statement statement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                        .arg(QLatin1String(RecordTable<R>::table),
                                             QLatin1String(RecordTable<R>::primaryKey))
                                        .toStdString());
    bindValue(statement, 1, key);
    return statement.exec() > 0;
}

// "DELETE FROM <table> <clause>"; the number of rows deleted.
template<class R>
int deleteAll(Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    SQLite::Statement statement(db, QStringLiteral("DELETE FROM %1 %2")
                                        .arg(QLatin1String(RecordTable<R>::table), clause).toStdString());
    bindAll(statement, arguments);
    return statement.exec();
}

} // namespace hourlet::platform::db
