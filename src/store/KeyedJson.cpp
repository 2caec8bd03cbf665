/*
 * Reads typed values by key from a JSON object. A key that is absent or null, or whose value has
 * the wrong JSON type, throws an Error naming that key. Only optionalInt64 accepts absence or
 * null, and returns nothing for them.
 */
#include "store/KeyedJson.h"

#include "platform/Error.h"

#include <QJsonValue>

#include <limits>

namespace hourlet::store::keyed {

namespace {

[[noreturn]] void fail(const char* key)
{
    throw Error(QStringLiteral("The value for the key “%1” is missing or invalid.").arg(QLatin1String(key)));
}

QJsonValue required(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        fail(key);
    return value;
}

qint64 integral(const QJsonValue& value, const char* key)
{
    if (!value.isDouble())
        fail(key);
    const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
    // toInteger returns the fallback when the number is not a whole value within range. The
    // fallback is itself a valid value, so it is kept only when the double really equals it; 2.5
    // or 1e30 fails.
    if (whole == std::numeric_limits<qint64>::min() && value.toDouble() != double(whole))
        fail(key);
    return whole;
}

} // namespace

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        fail(key);
    return value.toString();
}

qint64 int64(const QJsonObject& object, const char* key)
{
    return integral(required(object, key), key);
}

double real(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isDouble())
        fail(key);
    return value.toDouble();
}

std::optional<qint64> optionalInt64(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return integral(value, key);
}

} // namespace hourlet::store::keyed
