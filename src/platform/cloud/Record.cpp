/*
 * Keeps a record's typed fields in a map keyed by field name. Each typed setter funnels into
 * setValue, so passing no value removes the field instead of storing an empty one.
 */
#include "platform/cloud/Record.h"

namespace hourlet::platform::cloud {

Record::Record(QString recordType, RecordID recordID)
    : m_recordType(std::move(recordType)), m_recordID(std::move(recordID))
{
}

std::optional<RecordValue> Record::value(const QString& key) const
{
    const auto it = m_fields.constFind(key);
    if (it == m_fields.cend())
        return std::nullopt;
    return *it;
}

void Record::setValue(const QString& key, std::optional<RecordValue> value)
{
    // insert replaces any value already under the key, so a key holds at most one value.
    if (value)
        m_fields.insert(key, std::move(*value));
    else
        m_fields.remove(key);
}

void Record::setText(const QString& key, std::optional<QString> value)
{
    setValue(key, value ? std::optional<RecordValue>(std::move(*value)) : std::nullopt);
}

void Record::setInt64(const QString& key, std::optional<qint64> value)
{
    setValue(key, value ? std::optional<RecordValue>(*value) : std::nullopt);
}

void Record::setDouble(const QString& key, std::optional<double> value)
{
    setValue(key, value ? std::optional<RecordValue>(*value) : std::nullopt);
}

} // namespace hourlet::platform::cloud
