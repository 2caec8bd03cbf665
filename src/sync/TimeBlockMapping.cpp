#include "sync/TimeBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/RecordFieldReading.h"
#include "sync/ScheduleRecordKeys.h"

namespace hourlet::sync {

using platform::cloud::Record;

Record TimeBlockMapping::makeRecord(const store::TimeBlock& block)
{
    return applyToRecord(block, Record(store::timeBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record TimeBlockMapping::applyToRecord(const store::TimeBlock& block, Record record)
{
    record.setText(recordKeys::taskUUID, block.taskUUID);
    record.setText(recordKeys::date, block.date);
    record.setInt64(recordKeys::startTime, block.startTime);
    record.setInt64(recordKeys::duration, block.duration);
    record.setInt64(recordKeys::colorIndex, block.colorIndex);
    record.setDouble(recordKeys::createdAt, block.createdAt);
    record.setDouble(recordKeys::updatedAt, block.updatedAt);
    return record;
}

std::optional<store::TimeBlock> TimeBlockMapping::fromRecord(const Record& record)
{
    if (record.recordType() != store::timeBlockRecordType)
        return std::nullopt;
    const auto taskUUID = readText(record, recordKeys::taskUUID);
    if (!taskUUID)
        return std::nullopt;
    const auto date = readText(record, recordKeys::date);
    if (!date)
        return std::nullopt;
    const auto startTime = readInteger(record, recordKeys::startTime);
    if (!startTime)
        return std::nullopt;
    const auto duration = readInteger(record, recordKeys::duration);
    if (!duration)
        return std::nullopt;
    const auto createdAt = readDouble(record, recordKeys::createdAt);
    if (!createdAt)
        return std::nullopt;
    const auto updatedAt = readDouble(record, recordKeys::updatedAt);
    if (!updatedAt)
        return std::nullopt;
    store::TimeBlock block;
    block.id = record.recordID().recordName;
    block.taskUUID = *taskUUID;
    block.date = *date;
    block.startTime = *startTime;
    block.duration = *duration;
    block.colorIndex = readInteger(record, recordKeys::colorIndex);
    block.createdAt = *createdAt;
    block.updatedAt = *updatedAt;
    return block;
}

} // namespace hourlet::sync
