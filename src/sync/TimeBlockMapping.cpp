/*
 * Maps time blocks to and from schedule-zone records through the shared block field helpers,
 * adding only the record type and the ID made from the block's id.
 */
#include "sync/TimeBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/BlockRecordFields.h"

namespace hourlet::sync {

using platform::cloud::Record;

Record TimeBlockMapping::makeRecord(const store::TimeBlock& block)
{
    return applyToRecord(block, Record(store::timeBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record TimeBlockMapping::applyToRecord(const store::TimeBlock& block, Record record)
{
    return blockrecord::applyToRecord(block, std::move(record));
}

std::optional<store::TimeBlock> TimeBlockMapping::fromRecord(const Record& record)
{
    // The type check comes first, so a record of any other type is never read as a time block.
    if (record.recordType() != store::timeBlockRecordType)
        return std::nullopt;
    return blockrecord::fromRecord<store::TimeBlock>(record);
}

} // namespace hourlet::sync
