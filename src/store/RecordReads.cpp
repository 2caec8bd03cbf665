/*
 * Checks SQLite rows against the storage class their columns are declared with, and reads
 * text-keyed query results. DeclaredKinds works out each result column's kind once per statement.
 * requireOnCurrentRow then compares every non-NULL value of the current row with that kind before
 * any column is read. readTexts runs that check on each row, while readTextToInteger reads without
 * it.
 */
#include "store/RecordReads.h"

namespace hourlet::store {

namespace {

// The storage class a column of that declared type holds, by SQLite's affinity rules; 0 for
// a type with no fixed kind (NUMERIC, BLOB, none).
int storageClassDeclared(const char* declaredType)
{
    if (!declaredType)
        return 0;
    const QByteArray type = QByteArray(declaredType).toUpper();
    // Order matters: a type that contains both INT and CHAR counts as integer, as SQLite's rules
    // decide.
    if (type.contains("INT"))
        return SQLITE_INTEGER;
    if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"))
        return SQLITE_TEXT;
    // The DOUBLE columns of the schedule tables match "DOUB", so they are checked as floats.
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return SQLITE_FLOAT;
    return 0;
}

const char* kindName(int storageClass)
{
    switch (storageClass) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a number with a fraction";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "bytes";
    default: return "an unknown value";
    }
}

} // namespace

DeclaredKinds::DeclaredKinds(sqlite3_stmt* statement) : m_statement(statement)
{
    const int columns = sqlite3_column_count(statement);
    m_kinds.reserve(columns);
    for (int i = 0; i < columns; ++i)
        m_kinds.append(storageClassDeclared(sqlite3_column_decltype(statement, i)));
}

void DeclaredKinds::requireOnCurrentRow() const
{
    for (int i = 0; i < m_kinds.size(); ++i) {
        const int expected = m_kinds[i];
        // Columns with no fixed kind, and expression columns whose decltype is null, accept any
        // value.
        if (expected == 0)
            continue;
        // Asked before any value is read: reading converts, and the kind is then undefined.
        const int stored = sqlite3_column_type(m_statement, i);
        if (stored != SQLITE_NULL && stored != expected) {
            throw platform::db::DatabaseError(
                QStringLiteral("Wrong value in column %1: %2 where %3 belongs")
                    .arg(QString::fromUtf8(sqlite3_column_name(m_statement, i)), QLatin1String(kindName(stored)),
                         QLatin1String(kindName(expected))),
                SQLITE_MISMATCH);
        }
    }
}

QStringList readTexts(platform::db::Connection& db, const QString& sql, const QVariantList& arguments)
{
    platform::db::PreparedStatement query(db, sql);
    query.bindAll(arguments);
    QStringList texts;
    sqlite3_stmt* const handle = query.handle();
    const DeclaredKinds kinds(handle);
    while (query.step()) {
        kinds.requireOnCurrentRow();
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle, 0));
        // The byte count keeps a NUL inside the text instead of stopping there.
        // sqlite3_column_text is called first, so the count is for the UTF-8 form.
        texts << QString::fromUtf8(bytes, sqlite3_column_bytes(handle, 0));
    }
    return texts;
}

QHash<QString, qint64> readTextToInteger(platform::db::Connection& db, const QString& sql)
{
    platform::db::PreparedStatement query(db, sql);
    QHash<QString, qint64> values;
    sqlite3_stmt* const handle = query.handle();
    while (query.step()) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle, 0));
        // Rows are not kind-checked here, and a later row with the same text replaces the earlier
        // value.
        values.insert(QString::fromUtf8(bytes, sqlite3_column_bytes(handle, 0)), sqlite3_column_int64(handle, 1));
    }
    return values;
}

} // namespace hourlet::store
