#pragma once

#include "platform/cloud/RecordID.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace hourlet::platform::cloud {

// One typed field value of a record: text, 64-bit integer or double.
using RecordValue = std::variant<QString, qint64, double>;

// A record of a zone: a type, an identity, typed fields by key and, once the record has come
// back from a server, the server's change tag for the version it holds. Saving a record that
// carries a tag asks the server to replace exactly that version.
class Record {
public:
    Record() = default;
    Record(QString recordType, RecordID recordID);

    const QString& recordType() const { return m_recordType; }
    const RecordID& recordID() const { return m_recordID; }

    // The value under key, or none when the record has no such field.
    std::optional<RecordValue> value(const QString& key) const;
    // Writes the value under key; writing no value removes the field.
    void setValue(const QString& key, std::optional<RecordValue> value);

    void setText(const QString& key, std::optional<QString> value);
    void setInt64(const QString& key, std::optional<qint64> value);
    void setDouble(const QString& key, std::optional<double> value);

    QStringList allKeys() const { return m_fields.keys(); }
    const QMap<QString, RecordValue>& fields() const { return m_fields; }

    // Empty on a record the server has never returned.
    const QString& changeTag() const { return m_changeTag; }
    // Set by database backends on the records they return.
    void setChangeTag(QString tag) { m_changeTag = std::move(tag); }

    friend bool operator==(const Record&, const Record&) = default;

private:
    QString m_recordType;
    RecordID m_recordID;
    QMap<QString, RecordValue> m_fields;
    QString m_changeTag;
};

} // namespace hourlet::platform::cloud
