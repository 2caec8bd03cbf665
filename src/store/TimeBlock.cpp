/*
 * Every conversion of a time block (JSON out and in, hashing, database row out and in) is handed
 * to the shared blockfields helpers. The JSON keys, the hash and the columns therefore all follow
 * one field list.
 */
#include "store/TimeBlock.h"

#include "store/BlockFields.h"

namespace hourlet::store {

QJsonObject TimeBlock::toJson() const
{
    return blockfields::toJson(*this);
}

TimeBlock TimeBlock::fromJson(const QJsonObject& object)
{
    return blockfields::readBlock<TimeBlock>(object);
}

size_t qHash(const TimeBlock& block, size_t seed)
{
    return blockfields::hash(block, seed);
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::TimeBlock;

TimeBlock RecordTable<TimeBlock>::fromRow(const Row& row)
{
    return store::blockfields::readBlock<TimeBlock>(row);
}

Columns RecordTable<TimeBlock>::columns(const TimeBlock& block)
{
    return store::blockfields::columns(block);
}

} // namespace hourlet::platform::db
