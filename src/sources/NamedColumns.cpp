/*
 * Turns SQLite column names into indexes once and then reads typed values from the current row.
 * operator[] scans the statement's column names and returns a Column holding the index, or -1 when
 * none matches. Each Column reader takes the statement again on every row and folds both a missing
 * column and NULL into nothing, while requiredText throws instead.
 */
#include "sources/NamedColumns.h"

#include "platform/db/DatabaseError.h"

#include <SQLiteCpp/Column.h>

namespace hourlet::sources {

NamedColumns::Column NamedColumns::operator[](const char* name) const
{
    Column column;
    column.name = name;
    const int count = m_statement.getColumnCount();
    for (int i = 0; i < count; ++i) {
        // The match is exact and case-sensitive; when two columns share a name, the first one
        // wins.
        if (qstrcmp(m_statement.getColumnName(i), name) == 0) {
            column.index = i;
            break;
        }
    }
    return column;
}

std::optional<SQLite::Column> NamedColumns::Column::value(SQLite::Statement& statement) const
{
    if (index < 0)
        return std::nullopt;
    SQLite::Column value = statement.getColumn(index);
    if (value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> NamedColumns::Column::text(SQLite::Statement& statement) const
{
    const std::optional<SQLite::Column> column = value(statement);
    if (!column)
        return std::nullopt;
    // The bytes are asked for first, then their length, as SQLite wants.
    const auto* bytes = static_cast<const char*>(column->getBlob());
    // Passing the byte count keeps the whole value, including any embedded NUL bytes.
    return QString::fromUtf8(bytes, column->getBytes());
}

std::optional<qint64> NamedColumns::Column::int64(SQLite::Statement& statement) const
{
    const std::optional<SQLite::Column> column = value(statement);
    // There is no type check: SQLite's own conversion applies, so stored text "12" reads as 12.
    return column ? std::optional<qint64>(column->getInt64()) : std::nullopt;
}

std::optional<double> NamedColumns::Column::real(SQLite::Statement& statement) const
{
    const std::optional<SQLite::Column> column = value(statement);
    return column ? std::optional<double>(column->getDouble()) : std::nullopt;
}

QString NamedColumns::Column::requiredText(SQLite::Statement& statement) const
{
    std::optional<QString> value = text(statement);
    // The message uses the name pointer stored at lookup, so the string given to operator[] must
    // outlive the Column.
    if (!value)
        throw platform::db::DatabaseError(QStringLiteral("Missing value in column %1").arg(QLatin1String(name)));
    return *value;
}

} // namespace hourlet::sources
