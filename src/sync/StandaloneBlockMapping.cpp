/*
 * Converts standalone blocks to and from schedule-zone records through the shared blockrecord
 * helpers. makeRecord starts a fresh record named by the block's id, while applyToRecord writes
 * onto a given record, such as the delegate's cached server copy.
 */
#include "sync/StandaloneBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/BlockRecordFields.h"

namespace hourlet::sync {

using platform::cloud::Record;

Record StandaloneBlockMapping::makeRecord(const store::StandaloneBlock& block)
{
    return applyToRecord(block,
                         Record(store::standaloneBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record StandaloneBlockMapping::applyToRecord(const store::StandaloneBlock& block, Record record)
{
    return blockrecord::applyToRecord(block, std::move(record));
}

std::optional<store::StandaloneBlock> StandaloneBlockMapping::fromRecord(const Record& record)
{
    // Any other record type gives none here, so a caller can try the time-block mapping first and
    // fall back to this one.
    if (record.recordType() != store::standaloneBlockRecordType)
        return std::nullopt;
    return blockrecord::fromRecord<store::StandaloneBlock>(record);
}

} // namespace hourlet::sync
