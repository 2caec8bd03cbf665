#pragma once

#include "platform/cloud/Record.h"
#include "store/StandaloneBlock.h"

#include <optional>

namespace hourlet::sync {

// A standalone block as a "StandaloneBlock" record of the schedule zone, named by its id.
struct StandaloneBlockMapping {
    using Block = store::StandaloneBlock;

    static platform::cloud::Record makeRecord(const store::StandaloneBlock& block);
    static platform::cloud::Record applyToRecord(const store::StandaloneBlock& block, platform::cloud::Record record);
    // The block the record describes, or none when it is not a usable "StandaloneBlock" record.
    static std::optional<store::StandaloneBlock> fromRecord(const platform::cloud::Record& record);
};

} // namespace hourlet::sync
