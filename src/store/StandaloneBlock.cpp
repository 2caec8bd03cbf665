/*
 * Gives StandaloneBlock its JSON form, its hash and its database row mapping, each by forwarding
 * to the shared blockfields helpers.
 */
#include "store/StandaloneBlock.h"

#include "store/BlockFields.h"

namespace hourlet::store {

QJsonObject StandaloneBlock::toJson() const
{
    return blockfields::toJson(*this);
}

StandaloneBlock StandaloneBlock::fromJson(const QJsonObject& object)
{
    return blockfields::readBlock<StandaloneBlock>(object);
}

size_t qHash(const StandaloneBlock& block, size_t seed)
{
    return blockfields::hash(block, seed);
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::StandaloneBlock;

// The db layer's table mapping for StandaloneBlock: builds a block from a row and lists its
// columns for writing.
StandaloneBlock RecordTable<StandaloneBlock>::fromRow(const Row& row)
{
    return store::blockfields::readBlock<StandaloneBlock>(row);
}

Columns RecordTable<StandaloneBlock>::columns(const StandaloneBlock& block)
{
    return store::blockfields::columns(block);
}

} // namespace hourlet::platform::db
