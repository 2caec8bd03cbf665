#pragma once

#include "platform/cloud/RecordID.h"

#include <QString>

namespace hourlet::store {

// The zone every schedule record lives in, and the record type names of the two blocks.
inline const QString scheduleZoneName = QStringLiteral("ScheduleZone");
inline const QString timeBlockRecordType = QStringLiteral("TimeBlock");
inline const QString standaloneBlockRecordType = QStringLiteral("StandaloneBlock");

// The notice of one local change of a block, handed to the store's change callback.
struct SyncChange {
    enum class Kind { saved, deleted };

    Kind kind;
    platform::cloud::RecordID recordID;
    QString recordType;

    static SyncChange saved(const QString& blockID, const QString& recordType)
    {
        return {Kind::saved, scheduleRecordID(blockID), recordType};
    }
    static SyncChange deleted(const QString& blockID, const QString& recordType)
    {
        return {Kind::deleted, scheduleRecordID(blockID), recordType};
    }

    // A new identifier of the block's record in the current user's schedule zone.
    static platform::cloud::RecordID scheduleRecordID(const QString& blockID)
    {
        return {blockID, {scheduleZoneName, platform::cloud::currentUserDefaultName}};
    }
};

} // namespace hourlet::store
