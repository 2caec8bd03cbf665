#include "platform/cloud/WebDavListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hourlet::platform::cloud {

namespace {

const QString versionKey = QStringLiteral("webdavListing");
const QString recordsKey = QStringLiteral("records");
constexpr int version = 1;

} // namespace

QByteArray WebDavListing::toToken() const
{
    QJsonObject records;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        records.insert(it.key(), QJsonArray{QString::fromUtf8(it->etag), it->recordType});
    return QJsonDocument(QJsonObject{{versionKey, version}, {recordsKey, records}})
        .toJson(QJsonDocument::Compact);
}

std::optional<WebDavListing> WebDavListing::fromToken(const QByteArray& token)
{
    const QJsonDocument document = QJsonDocument::fromJson(token);
    const QJsonObject root = document.object();
    if (root.value(versionKey).toInt() != version || !root.value(recordsKey).isObject())
        return std::nullopt;
    WebDavListing listing;
    const QJsonObject records = root.value(recordsKey).toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const QJsonArray pair = it.value().toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return std::nullopt;
        listing.entries.insert(it.key(), {pair.at(0).toString().toUtf8(), pair.at(1).toString()});
    }
    return listing;
}

} // namespace hourlet::platform::cloud
