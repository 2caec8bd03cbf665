#include "sync/StandaloneBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/RecordFieldReading.h"
#include "sync/ScheduleRecordKeys.h"

namespace hourlet::sync {

using platform::cloud::Record;

Record StandaloneBlockMapping::makeRecord(const store::StandaloneBlock& block)
{
    return applyToRecord(block,
                         Record(store::standaloneBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record StandaloneBlockMapping::applyToRecord(const store::StandaloneBlock& block, Record record)
{
    record.setText(recordKeys::title, block.title);
    record.setText(recordKeys::date, block.date);
    record.setInt64(recordKeys::startTime, block.startTime);
    record.setInt64(recordKeys::duration, block.duration);
    record.setInt64(recordKeys::colorIndex, block.colorIndex);
    record.setDouble(recordKeys::createdAt, block.createdAt);
    record.setDouble(recordKeys::updatedAt, block.updatedAt);
    return record;
}

std::optional<store::StandaloneBlock> StandaloneBlockMapping::fromRecord(const Record& record)
{
    if (record.recordType() != store::standaloneBlockRecordType)
        return std::nullopt;
    const auto title = readText(record, recordKeys::title);
    if (!title)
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
    const auto colorIndex = readInteger(record, recordKeys::colorIndex);
    if (!colorIndex)
        return std::nullopt;
    const auto createdAt = readDouble(record, recordKeys::createdAt);
    if (!createdAt)
        return std::nullopt;
    const auto updatedAt = readDouble(record, recordKeys::updatedAt);
    if (!updatedAt)
        return std::nullopt;
    store::StandaloneBlock block;
    block.id = record.recordID().recordName;
    block.title = *title;
    block.date = *date;
    block.startTime = *startTime;
    block.duration = *duration;
    block.colorIndex = *colorIndex;
    block.createdAt = *createdAt;
    block.updatedAt = *updatedAt;
    return block;
}

} // namespace hourlet::sync
