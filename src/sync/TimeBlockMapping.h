#pragma once

#include "platform/cloud/Record.h"
#include "store/TimeBlock.h"

#include <optional>

namespace hourlet::sync {

// A time block as a "TimeBlock" record of the schedule zone, named by the block's id.
struct TimeBlockMapping {
    using Block = store::TimeBlock;

    // A new record with every field written.
    static platform::cloud::Record makeRecord(const store::TimeBlock& block);
    // The record known from the server with the block's fields written onto it; identity,
    // type and change tag stay. A block without colour removes "colorIndex".
    static platform::cloud::Record applyToRecord(const store::TimeBlock& block, platform::cloud::Record record);
    // The block the record describes, or none when it is not a usable "TimeBlock" record.
    static std::optional<store::TimeBlock> fromRecord(const platform::cloud::Record& record);
};

} // namespace hourlet::sync
