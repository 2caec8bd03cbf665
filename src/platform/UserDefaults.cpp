/*
 * Keeps the user's settings in a QSettings store and falls back to an in-memory map of registered
 * defaults for keys the store has nothing for. Every typed reader goes through objectForKey and
 * then asNumber, which turns booleans, numeric types and text into a double or nothing, so each
 * reader picks its own fallback. The setters write straight to QSettings, and synchronize flushes
 * them.
 */
#include "platform/UserDefaults.h"

#include <QMetaType>

#include <cmath>

namespace hourlet::platform {

namespace {

// QSettings' INI files give every plain value back as text, so "true", "false" and numbers
// written as text are read the way the typed readers expect.
std::optional<double> asNumber(const QVariant& value)
{
    // Any type not listed, such as a byte string or a list, gives nothing, so the numeric readers
    // fall back to zero or false.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // For example, "  Yes " trims to "Yes" and matches case-insensitively, so it reads as 1.0.
        if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text.compare(u"yes", Qt::CaseInsensitive) == 0)
            return 1.0;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text.compare(u"no", Qt::CaseInsensitive) == 0)
            return 0.0;
        bool ok = false;
        const double number = text.toDouble(&ok);
        // A text that parses to an infinite or not-a-number value gives nothing rather than a
        // number.
        if (ok && std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // A function-local static is made once, on the first call, and lasts until the program exits.
    static UserDefaults defaults(std::make_unique<QSettings>(QStringLiteral("Dayslab"), QStringLiteral("Hourlet")));
    return defaults;
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    // A stored value hides the registered default even when it cannot be read as the asked type: a
    // stored "abc" read as an integer gives 0, not the default.
    const QVariant stored = m_settings->value(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const std::optional<double> number = asNumber(objectForKey(key));
    if (!number)
        return 0;
    // These limits lie just inside qint64's range, so the conversion below never goes past it.
    // Fractions are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (*number >= 9.2e18 || *number <= -9.2e18)
        return 0;
    return qint64(*number);
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return asNumber(objectForKey(key)).value_or(0.0);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    // "no" gives false, "0.5" gives true, and an unreadable value gives false.
    return asNumber(objectForKey(key)).value_or(0.0) != 0.0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QByteArray || !value.isValid())
        return std::nullopt;
    // A stored bool or number becomes its text, so true gives "true" and 42 gives "42".
    if (asNumber(value))
        return value.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    m_settings->setValue(key, value);
}

void UserDefaults::setDouble(double value, const QString& key)
{
    m_settings->setValue(key, value);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    m_settings->setValue(key, value);
}

void UserDefaults::setString(const QString& value, const QString& key)
{
    m_settings->setValue(key, value);
}

void UserDefaults::setData(const QByteArray& value, const QString& key)
{
    m_settings->setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    // Once the key is removed, a registered default for it answers again.
    m_settings->remove(key);
}

void UserDefaults::synchronize()
{
    m_settings->sync();
}

} // namespace hourlet::platform
