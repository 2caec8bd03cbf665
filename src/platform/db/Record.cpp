#include "platform/db/Record.h"

namespace hourlet::platform::db {

SQLite::Column Row::required(const char* column) const
{
    SQLite::Column value = m_statement.getColumn(column);
    if (value.isNull())
        throw DatabaseError(QStringLiteral("Missing value in column %1").arg(QLatin1String(column)));
    return value;
}

bool Row::isNull(const char* column) const
{
    return m_statement.getColumn(column).isNull();
}

QString Row::text(const char* column) const
{
    const SQLite::Column value = required(column);
    return QString::fromUtf8(static_cast<const char*>(value.getBlob()), value.getBytes());
}

qint64 Row::int64(const char* column) const
{
    return required(column).getInt64();
}

double Row::real(const char* column) const
{
    return required(column).getDouble();
}

QByteArray Row::blob(const char* column) const
{
    const SQLite::Column value = m_statement.getColumn(column);
    if (value.isNull())
        return {};
    return QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes());
}

std::optional<QString> Row::optionalText(const char* column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<qint64> Row::optionalInt64(const char* column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<double> Row::optionalReal(const char* column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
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
