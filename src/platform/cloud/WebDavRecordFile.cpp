/*
 * Converts records to and from the JSON kept in a WebDAV resource; the change tag is left out of
 * the file, and the record's id and tag are supplied by the caller instead of read from the
 * content.
 */
#include "platform/cloud/WebDavRecordFile.h"

#include "platform/cloud/RecordCoding.h"

#include <QJsonDocument>

namespace hourlet::platform::cloud {

QByteArray recordFileContent(const Record& record)
{
    Record stored = record;
    // The change tag is cleared before encoding, so the file's content does not depend on the ETag
    // it held when it was written.
    stored.setChangeTag({});
    return QJsonDocument(recordToJson(stored)).toJson(QJsonDocument::Compact);
}

std::optional<Record> recordFromFile(const QByteArray& content, const RecordID& id,
                                     const QByteArray& etag)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto stored = recordFromJson(document.object());
    if (!stored || stored->recordType().isEmpty())
        return std::nullopt;
    // A new record is built from the given id, and only the stored type and fields are copied into
    // it.
    Record record(stored->recordType(), id);
    for (auto it = stored->fields().cbegin(); it != stored->fields().cend(); ++it)
        record.setValue(it.key(), it.value());
    // The resource's ETag bytes become the record's change tag.
    record.setChangeTag(QString::fromUtf8(etag));
    return record;
}

} // namespace hourlet::platform::cloud
