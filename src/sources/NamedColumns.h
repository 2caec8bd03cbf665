#pragma once

#include <QString>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>

namespace hourlet::sources {

// Reads the rows of one statement by column name. The names are looked up once, when a column
// is first asked for, not on every row, which matters for tens of thousands of rows. A column
// the statement does not have reads as absent, as does NULL.
class NamedColumns {
public:
    explicit NamedColumns(SQLite::Statement& statement) : m_statement(statement) {}

    class Column {
    public:
        std::optional<QString> text(SQLite::Statement& statement) const;
        std::optional<qint64> int64(SQLite::Statement& statement) const;
        std::optional<double> real(SQLite::Statement& statement) const;
        // Throws DatabaseError when the column is missing or NULL.
        QString requiredText(SQLite::Statement& statement) const;

        int index = -1;
        const char* name = nullptr;

    private:
        // The column's value in the current row; nothing when missing or NULL.
        std::optional<SQLite::Column> value(SQLite::Statement& statement) const;
    };

    Column operator[](const char* name) const;
    SQLite::Statement& statement() const { return m_statement; }

private:
    SQLite::Statement& m_statement;
};

} // namespace hourlet::sources
