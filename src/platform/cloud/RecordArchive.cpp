/*
 * Writes a list of records to bytes through QDataStream and reads them back. The layout is a
 * header (tag, format version, record count), then for each record its type, record name, zone
 * name, owner name, change tag, field count and fields. Each field is a key, a kind byte and a
 * value. readRecord and readValue mirror archive and writeValue step for step, so any change to
 * one order must be made in the other.
 */
#include "platform/cloud/RecordArchive.h"

#include <QDataStream>
#include <QIODevice>

namespace hourlet::platform::cloud {

namespace {

// "HRCA": Hourlet record cache archive.
constexpr quint32 magic = 0x48524341;
constexpr quint16 currentVersion = 1;
// Pinning the stream version keeps the byte encoding of strings and numbers fixed, so archives
// written by one run read back in another.
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_0;

// The kind byte stored before each value; these numbers are part of the stored format and must not
// change.
enum class Kind : quint8 { text = 0, int64 = 1, number = 2 };

void writeValue(QDataStream& stream, const RecordValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        stream << quint8(Kind::text) << *text;
    else if (const auto* integer = std::get_if<qint64>(&value))
        stream << quint8(Kind::int64) << *integer;
    else
        stream << quint8(Kind::number) << std::get<double>(value);
}

std::optional<RecordValue> readValue(QDataStream& stream)
{
    quint8 kind = 0;
    stream >> kind;
    // A kind byte outside the three known values leaves the switch and gives none, which
    // readRecord treats as damage.
    switch (Kind(kind)) {
    case Kind::text: {
        QString text;
        stream >> text;
        return RecordValue(text);
    }
    case Kind::int64: {
        qint64 integer = 0;
        stream >> integer;
        return RecordValue(integer);
    }
    case Kind::number: {
        double number = 0;
        stream >> number;
        return RecordValue(number);
    }
    }
    return std::nullopt;
}

std::optional<Record> readRecord(QDataStream& stream)
{
    QString type;
    QString recordName;
    QString zoneName;
    QString ownerName;
    QString changeTag;
    quint32 fieldCount = 0;
    stream >> type >> recordName >> zoneName >> ownerName >> changeTag >> fieldCount;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    Record record(type, RecordID{recordName, ZoneID{zoneName, ownerName}});
    record.setChangeTag(changeTag);
    // fieldCount comes from the data. If the count is damaged, reading past the end sets a stream
    // error and returns none, so the record cannot grow without bound.
    for (quint32 i = 0; i < fieldCount; ++i) {
        QString key;
        stream >> key;
        auto value = readValue(stream);
        if (!value || stream.status() != QDataStream::Ok)
            return std::nullopt;
        record.setValue(key, std::move(*value));
    }
    return record;
}

} // namespace

QByteArray RecordArchive::archive(const QList<Record>& records)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << magic << currentVersion << quint32(records.size());
    for (const Record& record : records) {
        const RecordID& id = record.recordID();
        stream << record.recordType() << id.recordName << id.zoneID.zoneName << id.zoneID.ownerName
               << record.changeTag() << quint32(record.fields().size());
        // QMap iterates in key order, so equal records produce equal bytes.
        for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
            stream << it.key();
            writeValue(stream, it.value());
        }
    }
    return data;
}

std::optional<QList<Record>> RecordArchive::unarchive(const QByteArray& data)
{
    QDataStream stream(data);
    stream.setVersion(streamVersion);
    quint32 readMagic = 0;
    quint16 version = 0;
    quint32 count = 0;
    stream >> readMagic >> version >> count;
    // Every record takes far more than one byte: a larger count comes from damage.
    if (stream.status() != QDataStream::Ok || readMagic != magic || version != currentVersion
        || count > quint32(data.size()))
        return std::nullopt;
    QList<Record> records;
    // count is at most the data size in bytes, which bounds this reservation by the input length.
    records.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        auto record = readRecord(stream);
        if (!record)
            return std::nullopt;
        records.append(std::move(*record));
    }
    // Leftover bytes after the last record mean the data is not exactly one archive.
    if (!stream.atEnd())
        return std::nullopt;
    return records;
}

} // namespace hourlet::platform::cloud
