#pragma once

#include "platform/db/DatabasePool.h"
#include "platform/db/TextInterner.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVarLengthArray>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <optional>

namespace hourlet::platform::db {

class PreparedStatement;

// The current row of a statement, read by column name. A NULL in a required column is an
// error, so a damaged row never turns into a record with made-up values.
// Column names are resolved once per statement, so mapping many rows costs little more than
// reading them by position.
class Row {
public:
    explicit Row(SQLite::Statement& statement) : m_statement(&statement) {}
    explicit Row(const PreparedStatement& statement);

    bool isNull(const char* column) const;
    QString text(const char* column) const;
    qint64 int64(const char* column) const;
    double real(const char* column) const;
    QByteArray blob(const char* column) const;
    std::optional<QString> optionalText(const char* column) const;
    std::optional<qint64> optionalInt64(const char* column) const;

    // The same by position, for readers of many rows that look the positions up by name once
    // (with position()) rather than on every row. Only for rows of a PreparedStatement.
    int position(const char* column) const { return index(column); }
    QString textAt(int position, const char* column) const;
    std::optional<QString> optionalTextAt(int position) const;
    // A text that many rows repeat, made once per distinct text.
    std::optional<QString> optionalTextAt(int position, TextInterner& texts) const;
    std::optional<qint64> optionalInt64At(int position) const;
    std::optional<double> optionalRealAt(int position) const;

private:
    int index(const char* column) const;
    int required(const char* column) const;
    bool nullAt(int index) const;
    QString textAt(int index) const;
    qint64 int64At(int index) const;
    double realAt(int index) const;
    QByteArray blobAt(int index) const;

    SQLite::Statement* m_statement = nullptr;
    sqlite3_stmt* m_raw = nullptr;
    // Names resolved so far, in the order they were first asked for.
    struct Resolved {
        const char* key;  // the caller's text (usually a literal)
        QByteArray name;  // a copy, to check that the text still says the same
        int position;
    };
    mutable QVarLengthArray<Resolved, 16> m_resolved;
    mutable qsizetype m_next = 0;
};

// A statement prepared once on a connection and run as often as needed: the record readers
// and writers below use it so a loop over many rows prepares its statement once.
// Errors are DatabaseError with SQLite's message and result code.
class PreparedStatement {
public:
    PreparedStatement(Connection& db, const QString& sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // Binds a value to a 1-based placeholder: null, integer, double, text or bytes.
    void bind(int index, const QVariant& value);
    void bindAll(const QVariantList& arguments);
    // Binds UTF-8 text without a copy: the bytes must stay as they are until the statement is
    // finalized or the placeholder bound again.
    void bindUnowned(int index, QByteArrayView utf8);
    // Steps once: whether a row is ready.
    bool step();
    // Runs the statement to its end and makes it ready to run again; the rows it changed.
    int run();
    sqlite3_stmt* handle() const { return m_statement; }

private:
    [[noreturn]] void fail(int resultCode) const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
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


// "SELECT * FROM <table> <clause>", e.g. fetchAll<TimeBlock>(db, "WHERE date = ? ORDER BY startTime", {day}).
template<class R>
QList<R> fetchAll(Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    PreparedStatement query(db, QStringLiteral("SELECT * FROM %1 %2").arg(QLatin1String(RecordTable<R>::table), clause));
    query.bindAll(arguments);
    QList<R> records;
    const Row row(query);
    while (query.step())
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
    PreparedStatement query(db, QStringLiteral("SELECT count(*) FROM %1 %2").arg(QLatin1String(RecordTable<R>::table), clause));
    query.bindAll(arguments);
    query.step();
    return sqlite3_column_int64(query.handle(), 0);
}

// Inserts records of one table; the statement is prepared once for all of them.
template<class R>
class Inserter {
public:
    explicit Inserter(Connection& db) : m_statement(db, sql()) {}
    void operator()(const R& record)
    {
        int index = 0;
        for (const auto& [name, value] : RecordTable<R>::columns(record))
            m_statement.bind(++index, value);
        m_statement.run();
    }

private:
    static QString sql()
    {
        QStringList names, marks;
        for (const auto& column : RecordTable<R>::columns(R{})) {
            names << QLatin1String(column.first);
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(QLatin1String(RecordTable<R>::table), names.join(u", "), marks.join(u", "));
    }
    PreparedStatement m_statement;
};

template<class R>
void insert(Connection& db, const R& record)
{
    Inserter<R> inserter(db);
    inserter(record);
}

// Deletes rows of one table by primary key; the statement is prepared once for all of them.
template<class R>
class Deleter {
public:
    explicit Deleter(Connection& db)
        : m_statement(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                              .arg(QLatin1String(RecordTable<R>::table), QLatin1String(RecordTable<R>::primaryKey)))
    {
    }
    // Whether there was such a row.
    bool operator()(const QVariant& key)
    {
        m_statement.bind(1, key);
        return m_statement.run() > 0;
    }

private:
    PreparedStatement m_statement;
};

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
    PreparedStatement statement(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                        .arg(QLatin1String(RecordTable<R>::table), assignments.join(u", "),
                                             QLatin1String(RecordTable<R>::primaryKey)));
    statement.bindAll(values);
    if (statement.run() == 0)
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
    Deleter<R> deleter(db);
    return deleter(key);
}

// "DELETE FROM <table> <clause>"; the number of rows deleted.
template<class R>
int deleteAll(Connection& db, const QString& clause = {}, const QVariantList& arguments = {})
{
    PreparedStatement statement(db, QStringLiteral("DELETE FROM %1 %2").arg(QLatin1String(RecordTable<R>::table), clause));
    statement.bindAll(arguments);
    return statement.run();
}

} // namespace hourlet::platform::db
