#include "sync/StandaloneBlockMapping.h"

#include "store/SyncChange.h"
#include "sync/RecordFieldReading.h"

namespace hourlet::sync {

using platform::cloud::Record;

namespace {

const QString titleKey = QStringLiteral("title");
const QString dateKey = QStringLiteral("date");
const QString startTimeKey = QStringLiteral("startTime");
const QString durationKey = QStringLiteral("duration");
const QString colorIndexKey = QStringLiteral("colorIndex");
const QString createdAtKey = QStringLiteral("createdAt");
const QString updatedAtKey = QStringLiteral("updatedAt");

} // namespace

Record StandaloneBlockMapping::makeRecord(const store::StandaloneBlock& block)
{
    return applyToRecord(block,
                         Record(store::standaloneBlockRecordType, store::SyncChange::scheduleRecordID(block.id)));
}

Record StandaloneBlockMapping::applyToRecord(const store::StandaloneBlock& block, Record record)
{
    record.setText(titleKey, block.title);
    record.setText(dateKey, block.date);
    record.setInt64(startTimeKey, block.startTime);
    record.setInt64(durationKey, block.duration);
    record.setInt64(colorIndexKey, block.colorIndex);
    record.setDouble(createdAtKey, block.createdAt);
    record.setDouble(updatedAtKey, block.updatedAt);
    return record;
}

std::optional<store::StandaloneBlock> StandaloneBlockMapping::fromRecord(const Record& record)
{
    if (record.recordType() != store::standaloneBlockRecordType)
        return std::nullopt;
    const auto title = readText(record, titleKey);
    if (!title)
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
    const auto colorIndex = readInteger(record, colorIndexKey);
    if (!colorIndex)
        return std::nullopt;
    const auto createdAt = readDouble(record, createdAtKey);
    if (!createdAt)
        return std::nullopt;
    const auto updatedAt = readDouble(record, updatedAtKey);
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
