#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace hourlet::platform {

// The user's settings, kept in QSettings (organisation "Dayslab", application "Hourlet"), with a
// set of registered defaults that answer for keys that hold nothing. The registered defaults
// live only in the running process; nothing of them is written to the settings file.
//
// The typed readers never fail: a value that cannot be read as the asked type reads as 0, 0.0,
// false or nothing, so a damaged or hand-edited settings file never stops the program.
class UserDefaults {
public:
    // The process's settings store.
    static UserDefaults& standard();

    // A store over the given settings (tests may point one at a temporary file).
    explicit UserDefaults(std::unique_ptr<QSettings> settings);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Adds to the registered defaults; a key registered again takes the new value.
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;

    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    // Text for a stored text or number; nothing otherwise.
    std::optional<QString> stringForKey(const QString& key) const;
    // Bytes only for a stored byte string.
    std::optional<QByteArray> dataForKey(const QString& key) const;

    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void setBool(bool value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setData(const QByteArray& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes pending changes to the settings file.
    void synchronize();

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace hourlet::platform
