#pragma once

#include "platform/cloud/RecordID.h"

#include <QHash>

namespace hourlet::platform::cloud {

// One change waiting to be sent: save the record named, or delete it.
struct PendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };

    Kind kind = Kind::saveRecord;
    RecordID recordID;

    static PendingRecordZoneChange saveRecord(RecordID id) { return {Kind::saveRecord, std::move(id)}; }
    static PendingRecordZoneChange deleteRecord(RecordID id) { return {Kind::deleteRecord, std::move(id)}; }

    friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
};

inline size_t qHash(const PendingRecordZoneChange& change, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<int>(change.kind), change.recordID);
}

} // namespace hourlet::platform::cloud
