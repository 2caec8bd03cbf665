#include "platform/db/Record.h"

namespace hourlet::platform::db {

Row::Row(const PreparedStatement& statement) : m_raw(statement.handle()) {}

int Row::index(const char* column) const
{
    // Readers ask for the columns in the same order on every row, so the entry after the last
    // one found is almost always the one asked for. The address finds an entry; the name check
    // guards against a caller's buffer reused for another name.
    const qsizetype count = m_resolved.size();
    for (qsizetype tried = 0; tried < count; ++tried) {
        const Resolved& entry = m_resolved[(m_next + tried) % count];
        if (entry.key == column && qstrcmp(entry.name.constData(), column) == 0) {
            m_next = (m_next + tried + 1) % count;
            return entry.position;
        }
    }
    int position = -1;
    if (m_raw) {
        const int columns = sqlite3_column_count(m_raw);
        for (int i = 0; i < columns && position < 0; ++i) {
            if (qstrcmp(sqlite3_column_name(m_raw, i), column) == 0)
                position = i;
        }
    } else {
        try {
            position = m_statement->getColumnIndex(column);
        } catch (const SQLite::Exception&) {
        }
    }
    if (position < 0)
        throw DatabaseError(QStringLiteral("No column %1 in the result").arg(QLatin1String(column)));
    m_resolved.append({column, QByteArray(column), position});
    m_next = 0;
    return position;
}

int Row::required(const char* column) const
{
    const int position = index(column);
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
        return QString::fromUtf8(text, sqlite3_column_bytes(m_raw, position));
    }
    const SQLite::Column value = m_statement->getColumn(position);
    return QString::fromUtf8(static_cast<const char*>(value.getBlob()), value.getBytes());
}

qint64 Row::int64At(int position) const
{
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

std::optional<double> Row::optionalReal(const char* column) const
{
    const int position = index(column);
    if (nullAt(position))
        return std::nullopt;
    return realAt(position);
}

PreparedStatement::PreparedStatement(Connection& db, const QString& sql) : m_db(db.getHandle())
{
    const QByteArray text = sql.toUtf8();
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
    int result = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        result = sqlite3_bind_null(m_statement, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            result = sqlite3_bind_int64(m_statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            result = sqlite3_bind_double(m_statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            result = sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (result != SQLITE_OK)
        fail(result);
}

void PreparedStatement::bindAll(const QVariantList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i)
        bind(i + 1, arguments.at(i));
}

bool PreparedStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    sqlite3_reset(m_statement);
    fail(result);
}

int PreparedStatement::run()
{
    while (step()) {
    }
    sqlite3_reset(m_statement);
    return sqlite3_changes(m_db);
}

void bindValue(SQLite::Statement& statement, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        statement.bind(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        statement.bind(index, static_cast<int64_t>(value.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        statement.bind(index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        statement.bind(index, bytes.constData(), int(bytes.size()));
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        statement.bind(index, std::string(text.constData(), size_t(text.size())));
        break;
    }
    }
}

void bindAll(SQLite::Statement& statement, const QVariantList& arguments)
{
    for (int i = 0; i < arguments.size(); ++i)
        bindValue(statement, i + 1, arguments.at(i));
}

int changes(Connection& db)
{
    return db.getChanges();
}

} // namespace hourlet::platform::db
