/*
 * Serializes a WebDavListing to a compact JSON token and reads it back. toToken writes the
 * version, each record as a name mapped to an [etag, type] pair, and the collection tags. The zone
 * identity and the creation marks are added only when they are present. fromToken accepts version
 * 2 or 1 and reads the collection tags, zone and marks only for version 2. It rejects the whole
 * token when any record pair is malformed.
 */
#include "platform/cloud/WebDavListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hourlet::platform::cloud {

namespace {

const QString versionKey = QStringLiteral("webdavListing");
const QString recordsKey = QStringLiteral("records");
const QString collectionKey = QStringLiteral("collection");
const QString syncTokenKey = QStringLiteral("syncToken");
const QString ctagKey = QStringLiteral("ctag");
const QString etagKey = QStringLiteral("etag");
// Optional, so that a device that does not know it still reads the token.
const QString zoneKey = QStringLiteral("zone");
const QString zoneIdKey = QStringLiteral("id");
// Optional as well: a token without it knows no marks, and the next fetch learns them.
const QString marksKey = QStringLiteral("marks");
const QString selfKey = QStringLiteral("self");
const QString countsKey = QStringLiteral("counts");
// 2: the zone collection's change tags. Version 1 had only the records.
constexpr int version = 2;
constexpr int firstVersion = 1;

} // namespace

QByteArray WebDavListing::toToken() const
{
    QJsonObject records;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        records.insert(it.key(), QJsonArray{QString::fromUtf8(it->etag), it->recordType});
    QJsonObject tags;
    // Empty tags are left out, and fromToken reads a missing key back as an empty byte array, so
    // an absent tag survives the round trip.
    if (!collection.syncToken.isEmpty())
        tags.insert(syncTokenKey, QString::fromUtf8(collection.syncToken));
    if (!collection.ctag.isEmpty())
        tags.insert(ctagKey, QString::fromUtf8(collection.ctag));
    if (!collection.etag.isEmpty())
        tags.insert(etagKey, QString::fromUtf8(collection.etag));
    QJsonObject root{{versionKey, version}, {recordsKey, records}, {collectionKey, tags}};
    if (!zone.isEmpty()) {
        root.insert(zoneKey, QJsonObject{{zoneIdKey, QString::fromUtf8(zone.id)},
                                         {etagKey, QString::fromUtf8(zone.etag)}});
    }
    if (!marks.isEmpty()) {
        QJsonObject counts;
        for (auto it = marks.counts.cbegin(); it != marks.counts.cend(); ++it)
            counts.insert(QString::fromUtf8(it.key()), double(it.value()));
        root.insert(marksKey, QJsonObject{{selfKey, QString::fromUtf8(marks.self)}, {countsKey, counts}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<WebDavListing> WebDavListing::fromToken(const QByteArray& token)
{
    const QJsonDocument document = QJsonDocument::fromJson(token);
    const QJsonObject root = document.object();
    // A missing or non-numeric version reads as 0 and so fails the check.
    const int tokenVersion = root.value(versionKey).toInt();
    if ((tokenVersion != version && tokenVersion != firstVersion) || !root.value(recordsKey).isObject())
        return std::nullopt;
    WebDavListing listing;
    // A version 1 token leaves the collection tags, zone and marks empty, as for a listing that
    // saw none of them.
    if (tokenVersion == version) {
        const QJsonValue tags = root.value(collectionKey);
        // In version 2 the collection object is required even when it is empty, matching toToken,
        // which always writes it.
        if (!tags.isObject())
            return std::nullopt;
        const QJsonObject object = tags.toObject();
        listing.collection.syncToken = object.value(syncTokenKey).toString().toUtf8();
        listing.collection.ctag = object.value(ctagKey).toString().toUtf8();
        listing.collection.etag = object.value(etagKey).toString().toUtf8();
        // Zone and marks are optional: toObject on a missing key gives an empty object, so their
        // fields read as empty.
        const QJsonObject zone = root.value(zoneKey).toObject();
        listing.zone.id = zone.value(zoneIdKey).toString().toUtf8();
        // The zone's etag is taken only together with an id, so that isEmpty(), which looks at the
        // id alone, never hides a stray etag.
        if (!listing.zone.id.isEmpty())
            listing.zone.etag = zone.value(etagKey).toString().toUtf8();
        const QJsonObject marks = root.value(marksKey).toObject();
        listing.marks.self = marks.value(selfKey).toString().toUtf8();
        const QJsonObject counts = marks.value(countsKey).toObject();
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            // Negative or non-numeric counts are skipped instead of failing the token, and a
            // fraction is truncated by the cast: 3.7 becomes 3.
            if (it.value().isDouble() && it.value().toDouble() >= 0)
                listing.marks.counts.insert(it.key().toUtf8(), qint64(it.value().toDouble()));
        }
    }
    const QJsonObject records = root.value(recordsKey).toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const QJsonArray pair = it.value().toArray();
        // For example, ["\"e1\"", "t"] reads, while ["x"] or [1, "t"] makes the whole token
        // unusable rather than just dropping that record.
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return std::nullopt;
        listing.entries.insert(it.key(), {pair.at(0).toString().toUtf8(), pair.at(1).toString()});
    }
    return listing;
}

} // namespace hourlet::platform::cloud
