#include "sync/TimeBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/RecordFieldReading.h"

namespace hourlet::sync {

using platform::cloud::Record;

namespace {

const QString taskUUIDKey = QStringLiteral("taskUUID");
const QString dateKey = QStringLiteral("date");
const QString startTimeKey = QStringLiteral("startTime");
const QString durationKey = QStringLiteral("duration");
const QString colorIndexKey = QStringLiteral("colorIndex");
const QString createdAtKey = QStringLiteral("createdAt");
const QString updatedAtKey = QStringLiteral("updatedAt");

} // namespace

Record TimeBlockMapping::makeRecord(const store::TimeBlock& block)
{
    return applyToRecord(block, Record(store::timeBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record TimeBlockMapping::applyToRecord(const store::TimeBlock& block, Record record)
{
    record.setText(taskUUIDKey, block.taskUUID);
    record.setText(dateKey, block.date);
    record.setInt64(startTimeKey, block.startTime);
    record.setInt64(durationKey, block.duration);
    record.setInt64(colorIndexKey, block.colorIndex);
    record.setDouble(createdAtKey, block.createdAt);
    record.setDouble(updatedAtKey, block.updatedAt);
    return record;
}

std::optional<store::TimeBlock> TimeBlockMapping::fromRecord(const Record& record)
{
    if (record.recordType() != store::timeBlockRecordType)
        return std::nullopt;
    const auto taskUUID = readText(record, taskUUIDKey);
    if (!taskUUID)
        return std::nullopt;
    const auto date = readText(record, dateKey);
    if (!date)
        return std::nullopt;
    const auto startTime = readInteger(record, startTimeKey);
    if (!startTime)
        return std::nullopt;
    const auto duration = readInteger(record, durationKey);
    if (!duration)
        return std::nullopt;
    const auto createdAt = readDouble(record, createdAtKey);
    if (!createdAt)
        return std::nullopt;
    const auto updatedAt = readDouble(record, updatedAtKey);
    if (!updatedAt)
        return std::nullopt;
    store::TimeBlock block;
    block.id = record.recordID().recordName;
    block.taskUUID = *taskUUID;
    block.date = *date;
    block.startTime = *startTime;
    block.duration = *duration;
    block.colorIndex = readInteger(record, colorIndexKey);
    block.createdAt = *createdAt;
    block.updatedAt = *updatedAt;
    return block;
}

} // namespace hourlet::sync
