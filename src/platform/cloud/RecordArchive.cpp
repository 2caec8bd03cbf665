#include "platform/cloud/RecordArchive.h"

#include "platform/cloud/RecordCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hourlet::platform::cloud {

namespace {

const QString formatKey = QStringLiteral("format");
const QString formatName = QStringLiteral("hourlet-record-archive");
const QString versionKey = QStringLiteral("version");
constexpr int currentVersion = 1;
const QString recordsKey = QStringLiteral("records");

} // namespace

QByteArray RecordArchive::archive(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& record : records)
        array.append(recordToJson(record));
    const QJsonObject root{{formatKey, formatName}, {versionKey, currentVersion}, {recordsKey, array}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<QList<Record>> RecordArchive::unarchive(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue records = root.value(recordsKey);
    if (root.value(formatKey).toString() != formatName || root.value(versionKey).toInt() != currentVersion
        || !records.isArray())
        return std::nullopt;
    QList<Record> result;
    const QJsonArray array = records.toArray();
    result.reserve(array.size());
    for (const QJsonValue& value : array) {
        auto record = value.isObject() ? recordFromJson(value.toObject()) : std::nullopt;
        if (!record)
            return std::nullopt;
        result.append(std::move(*record));
    }
    return result;
}

} // namespace hourlet::platform::cloud
