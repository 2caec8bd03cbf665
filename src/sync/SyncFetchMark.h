#pragma once

#include <QString>

#include <optional>

namespace hourlet::store {
class ScheduleStore;
}

namespace hourlet::sync {

// What the schedule database remembers of the last successful fetch, so that it outlives the
// sync state files: every local block created before `time` had been on `account`'s server
// then. A block created before it that the server lacks now was deleted elsewhere; one created
// at or after it may never have been uploaded.
struct SyncFetchMark {
    static inline const QString timeKey = QStringLiteral("lastFetchTime");
    static inline const QString accountKey = QStringLiteral("lastFetchAccount");

    double time = 0;  // seconds since 1970
    QString account;  // the account identity (server address and user)

    // None when nothing is stored, or the stored values cannot be read.
    static std::optional<SyncFetchMark> read(store::ScheduleStore& store);
    // Failures are logged and dropped: the mark only narrows what a lost state re-uploads.
    void write(store::ScheduleStore& store) const;
    static void clear(store::ScheduleStore& store);

    friend bool operator==(const SyncFetchMark&, const SyncFetchMark&) = default;
};

} // namespace hourlet::sync
