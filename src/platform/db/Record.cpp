/*
 * Reads the current row of a query and prepares, binds and steps statements. A Row works either on
 * the raw sqlite3_stmt of a PreparedStatement or, when that handle is null, through m_statement,
 * and finds columns by name through a small cache. PreparedStatement owns its sqlite3_stmt from
 * prepare to finalize and turns every failing result code into a DatabaseError that carries the
 * connection's message. Both kinds of statement bind a QVariant through bindAs, so a value gets
 * the same storage class whichever one binds it.
 */
#include "platform/db/Record.h"

namespace hourlet::platform::db {

namespace {

// Hands the value to the sink as the SQLite storage class it binds as: null, integer, double,
// bytes or text.
template<class Sink>
auto bindAs(const QVariant& value, const Sink& sink)
{
    // An invalid or null QVariant binds as SQL NULL, whatever its type.
    if (!value.isValid() || value.isNull())
        return sink.null();
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Bool binds as the integer 0 or 1.
        return sink.integer(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sink.real(value.toDouble());
    case QMetaType::QByteArray:
        return sink.blob(value.toByteArray());
    default:
        // Any other type binds as the UTF-8 of its toString(); a type with no string form binds as
        // empty text.
        return sink.text(value.toString().toUtf8());
    }
}

} // namespace

Row::Row(const PreparedStatement& statement) : m_raw(statement.handle()) {}

int Row::index(const char* column) const
{
    // Readers ask for the columns in the same order on every row, so the entry after the last
    // one found is almost always the one asked for. The address finds an entry; the name check
    // guards against a caller's buffer reused for another name.
    const qsizetype count = m_resolved.size();
    for (qsizetype tried = 0; tried < count; ++tried) {
        // The walk starts at m_next. Example: with three cached entries and m_next 1, asking for
        // the entry in slot 2 succeeds at tried 1 and sets m_next to (1 + 1 + 1) % 3 = 0.
        const Resolved& entry = m_resolved[(m_next + tried) % count];
        if (entry.key == column && qstrcmp(entry.name.constData(), column) == 0) {
            m_next = (m_next + tried + 1) % count;
            return entry.position;
        }
    }
    int position = -1;
    if (m_raw) {
        const int columns = sqlite3_column_count(m_raw);
        // On a miss the names are compared one by one, and the first column with that name wins.
        for (int i = 0; i < columns && position < 0; ++i) {
            if (qstrcmp(sqlite3_column_name(m_raw, i), column) == 0)
                position = i;
        }
    } else {
        try {
            // getColumnIndex throws for an unknown name; the catch leaves position at -1, so the
            // DatabaseError below reports it.
            position = m_statement->getColumnIndex(column);
        } catch (const SQLite::Exception&) {
        }
    }
    if (position < 0)
        throw DatabaseError(QStringLiteral("No column %1 in the result").arg(QLatin1String(column)));
    // The pointer is the fast key and the copied name confirms it. m_next is reset because the new
    // entry makes count one larger.
    m_resolved.append({column, QByteArray(column), position});
    m_next = 0;
    return position;
}

int Row::required(const char* column) const
{
    const int position = index(column);
    // A NULL value counts as missing, so text, int64 and real never return a default for it.
    if (nullAt(position))
        throw DatabaseError(QStringLiteral("Missing value in column %1").arg(QLatin1String(column)));
    return position;
}

bool Row::nullAt(int position) const
{
    if (m_raw)
        return sqlite3_column_type(m_raw, position) == SQLITE_NULL;
    return m_statement->isColumnNull(position);
}

QString Row::textAt(int position) const
{
    if (m_raw) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_raw, position));
        // sqlite3_column_bytes is called after sqlite3_column_text so it gives the UTF-8 length; a
        // NULL column yields an empty string.
        return QString::fromUtf8(text, sqlite3_column_bytes(m_raw, position));
    }
    const SQLite::Column value = m_statement->getColumn(position);
    return QString::fromUtf8(static_cast<const char*>(value.getBlob()), value.getBytes());
}

qint64 Row::int64At(int position) const
{
    // No NULL check here: a NULL reads as 0, which is why the named getters go through required().
    return m_raw ? sqlite3_column_int64(m_raw, position) : m_statement->getColumn(position).getInt64();
}

double Row::realAt(int position) const
{
    return m_raw ? sqlite3_column_double(m_raw, position) : m_statement->getColumn(position).getDouble();
}

QByteArray Row::blobAt(int position) const
{
    if (m_raw) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_raw, position));
        return QByteArray(bytes, sqlite3_column_bytes(m_raw, position));
    }
    const SQLite::Column value = m_statement->getColumn(position);
    return QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes());
}

bool Row::isNull(const char* column) const
{
    return nullAt(index(column));
}

QString Row::text(const char* column) const
{
    return textAt(required(column));
}

qint64 Row::int64(const char* column) const
{
    return int64At(required(column));
}

double Row::real(const char* column) const
{
    return realAt(required(column));
}

QByteArray Row::blob(const char* column) const
{
    const int position = index(column);
    // Unlike the other named getters, a NULL blob gives an empty QByteArray instead of throwing.
    return nullAt(position) ? QByteArray() : blobAt(position);
}

std::optional<QString> Row::optionalText(const char* column) const
{
    const int position = index(column);
    if (nullAt(position))
        return std::nullopt;
    return textAt(position);
}

std::optional<qint64> Row::optionalInt64(const char* column) const
{
    const int position = index(column);
    if (nullAt(position))
        return std::nullopt;
    return int64At(position);
}

QString Row::textAt(int position, const char* column) const
{
    // column is used only in the error message.
    if (nullAt(position))
        throw DatabaseError(QStringLiteral("Missing value in column %1").arg(QLatin1String(column)));
    return textAt(position);
}

std::optional<QString> Row::optionalTextAt(int position) const
{
    if (nullAt(position))
        return std::nullopt;
    return textAt(position);
}

std::optional<QString> Row::optionalTextAt(int position, TextInterner& texts) const
{
    // Without a raw handle the interner is bypassed and a fresh string is returned.
    if (!m_raw)
        return optionalTextAt(position);
    if (sqlite3_column_type(m_raw, position) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_raw, position));
    // sqlite3_column_text can return null even when the column is not NULL, so its length is then
    // taken as 0.
    return texts.text(QByteArrayView(text, text ? sqlite3_column_bytes(m_raw, position) : 0));
}

std::optional<qint64> Row::optionalInt64At(int position) const
{
    if (nullAt(position))
        return std::nullopt;
    return int64At(position);
}

std::optional<double> Row::optionalRealAt(int position) const
{
    if (nullAt(position))
        return std::nullopt;
    return realAt(position);
}

PreparedStatement::PreparedStatement(Connection& db, const QString& sql) : m_db(db.getHandle())
{
    const QByteArray text = sql.toUtf8();
    // Passing the byte length lets SQLite skip looking for a terminator; only the first statement
    // in sql is compiled and any text after it is ignored.
    const int result = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_statement, nullptr);
    if (result != SQLITE_OK)
        fail(result);
}

PreparedStatement::~PreparedStatement()
{
    sqlite3_finalize(m_statement);
}

void PreparedStatement::fail(int resultCode) const
{
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_db)), resultCode);
}

void PreparedStatement::bind(int index, const QVariant& value)
{
    struct Sink {
        sqlite3_stmt* statement;
        int index;
        int null() const { return sqlite3_bind_null(statement, index); }
        int integer(qint64 v) const { return sqlite3_bind_int64(statement, index, v); }
        int real(double v) const { return sqlite3_bind_double(statement, index, v); }
        int blob(const QByteArray& v) const
        {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because v is a temporary made by
            // bindAs that ends when this call returns.
            return sqlite3_bind_blob(statement, index, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        int text(const QByteArray& v) const
        {
            return sqlite3_bind_text(statement, index, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
    };
    if (const int result = bindAs(value, Sink{m_statement, index}); result != SQLITE_OK)
        fail(result);
}

void PreparedStatement::bindAll(const QVariantList& arguments)
{
    // Parameters are numbered from 1, so argument i binds parameter i + 1.
    for (int i = 0; i < arguments.size(); ++i)
        bind(i + 1, arguments.at(i));
}

void PreparedStatement::bindUnowned(int index, QByteArrayView utf8)
{
    // SQLITE_STATIC binds without copying: the caller's bytes must stay valid until the statement
    // is reset, rebound or finalized.
    const int result = sqlite3_bind_text(m_statement, index, utf8.data(), int(utf8.size()), SQLITE_STATIC);
    if (result != SQLITE_OK)
        fail(result);
}

bool PreparedStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // The reset leaves the statement ready to run again before fail() throws, which it always
    // does.
    sqlite3_reset(m_statement);
    fail(result);
}

int PreparedStatement::run()
{
    // Any rows are stepped through and discarded; the reset lets the statement run again.
    while (step()) {
    }
    sqlite3_reset(m_statement);
    // sqlite3_changes counts the rows changed by the most recent INSERT, UPDATE or DELETE on the
    // connection, so a statement that changes nothing returns the count left by an earlier change.
    return sqlite3_changes(m_db);
}

void bindValue(SQLite::Statement& statement, int index, const QVariant& value)
{
    struct Sink {
        SQLite::Statement& statement;
        int index;
        // bind with only an index binds NULL.
        void null() const { statement.bind(index); }
        void integer(qint64 v) const { statement.bind(index, static_cast<int64_t>(v)); }
        void real(double v) const { statement.bind(index, v); }
        void blob(const QByteArray& v) const { statement.bind(index, v.constData(), int(v.size())); }
        void text(const QByteArray& v) const { statement.bind(index, std::string(v.constData(), size_t(v.size()))); }
    };
    // The Sink methods return void, so nothing is checked here; failures surface as the exceptions
    // that SQLite::Statement throws.
    bindAs(value, Sink{statement, index});
}

void bindAll(SQLite::Statement& statement, const QVariantList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i)
        bindValue(statement, i + 1, arguments.at(i));
}

} // namespace hourlet::platform::db
