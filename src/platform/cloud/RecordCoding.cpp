/*
 * Converts records and their identities to and from QJsonObject. A record object is the flat
 * identity object (zone name, owner name, record name) plus type, change tag and a fields object.
 * In the fields object, each value is a one-key object naming its kind. The readers give none when
 * an identity key, the type, the change tag or the fields object is missing or has the wrong JSON
 * type. A field value that fails to decode is only dropped.
 */
#include "platform/cloud/RecordCoding.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace hourlet::platform::cloud {

namespace {

const QString zoneNameKey = QStringLiteral("zoneName");
const QString ownerNameKey = QStringLiteral("ownerName");
const QString recordNameKey = QStringLiteral("recordName");
const QString recordTypeKey = QStringLiteral("recordType");
const QString changeTagKey = QStringLiteral("changeTag");
const QString fieldsKey = QStringLiteral("fields");
const QString textKind = QStringLiteral("text");
const QString int64Kind = QStringLiteral("int64");
const QString doubleKind = QStringLiteral("double");

// JSON numbers cannot hold NaN or infinities, so these go out as fixed texts that doubleFromJson
// maps back; for example, negative infinity becomes "-inf".
QJsonValue doubleToJson(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

std::optional<double> doubleFromJson(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    // A non-string value gives an empty text here, which matches none of the three texts and
    // yields none.
    const QString text = value.toString();
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

QJsonObject valueToJson(const RecordValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return {{textKind, *text}};
    // A JSON number is a double, which would round integers beyond 2^53. For example,
    // 9007199254740993 survives as text but would not survive as a number.
    if (const auto* integer = std::get_if<qint64>(&value))
        return {{int64Kind, QString::number(*integer)}};
    return {{doubleKind, doubleToJson(std::get<double>(value))}};
}

std::optional<RecordValue> valueFromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    // Exactly one key is required, so an object with no kind or with two kinds is rejected.
    if (object.size() != 1)
        return std::nullopt;
    const QString kind = object.constBegin().key();
    const QJsonValue value = object.constBegin().value();
    if (kind == textKind && value.isString())
        return RecordValue(value.toString());
    if (kind == int64Kind && value.isString()) {
        bool ok = false;
        // ok stays false for text that is not an integer or lies outside qint64, and the field is
        // then dropped.
        const qint64 integer = value.toString().toLongLong(&ok);
        if (ok)
            return RecordValue(integer);
    }
    if (kind == doubleKind) {
        if (const auto number = doubleFromJson(value))
            return RecordValue(*number);
    }
    return std::nullopt;
}

} // namespace

QJsonObject zoneIDToJson(const ZoneID& zone)
{
    return {{zoneNameKey, zone.zoneName}, {ownerNameKey, zone.ownerName}};
}

std::optional<ZoneID> zoneIDFromJson(const QJsonObject& object)
{
    const QJsonValue zoneName = object.value(zoneNameKey);
    const QJsonValue ownerName = object.value(ownerNameKey);
    if (!zoneName.isString() || !ownerName.isString())
        return std::nullopt;
    return ZoneID{zoneName.toString(), ownerName.toString()};
}

QJsonObject recordIDToJson(const RecordID& id)
{
    // The record name goes into the same flat object as the zone keys, which lets recordIDFromJson
    // read the zone straight from it.
    QJsonObject object = zoneIDToJson(id.zoneID);
    object.insert(recordNameKey, id.recordName);
    return object;
}

std::optional<RecordID> recordIDFromJson(const QJsonObject& object)
{
    const auto zone = zoneIDFromJson(object);
    const QJsonValue recordName = object.value(recordNameKey);
    if (!zone || !recordName.isString())
        return std::nullopt;
    return RecordID{recordName.toString(), *zone};
}

QJsonObject recordToJson(const Record& record)
{
    // The record object extends the identity object, so recordType, changeTag and fields sit
    // beside the identity keys.
    QJsonObject object = recordIDToJson(record.recordID());
    object.insert(recordTypeKey, record.recordType());
    object.insert(changeTagKey, record.changeTag());
    QJsonObject fields;
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it)
        fields.insert(it.key(), valueToJson(it.value()));
    object.insert(fieldsKey, fields);
    return object;
}

std::optional<Record> recordFromJson(const QJsonObject& object)
{
    const auto id = recordIDFromJson(object);
    const QJsonValue type = object.value(recordTypeKey);
    const QJsonValue changeTag = object.value(changeTagKey);
    const QJsonValue fields = object.value(fieldsKey);
    // changeTag must be present as a string; an empty string is accepted, and it is what a
    // never-returned record writes.
    if (!id || !type.isString() || !changeTag.isString() || !fields.isObject())
        return std::nullopt;
    Record record(type.toString(), *id);
    record.setChangeTag(changeTag.toString());
    const QJsonObject fieldObject = fields.toObject();
    // A value of a kind this program does not know (written by a later version, or damaged) is
    // left out like a field it does not know; whether the record is still usable is for the
    // reader of its fields to say.
    for (auto it = fieldObject.constBegin(); it != fieldObject.constEnd(); ++it) {
        if (auto value = valueFromJson(it.value()))
            record.setValue(it.key(), std::move(*value));
    }
    return record;
}

} // namespace hourlet::platform::cloud
