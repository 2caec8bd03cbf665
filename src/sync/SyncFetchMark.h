#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace hourlet::store {
class ScheduleStore;
}

namespace hourlet::sync {

// What the schedule database remembers of the last successful fetch, so that it outlives the
// sync state files: every local block created before `time` had been on `account`'s server
// then. A block created before it that the server lacks now was deleted elsewhere; one created
// at or after it may never have been uploaded. `token` is the schedule zone's fetch token of
// that moment: every deletion before it had reached this database, and a fetch of the
// deletions since it tells which of the later blocks were uploaded and deleted elsewhere.
struct SyncFetchMark {
    static inline const QString timeKey = QStringLiteral("lastFetchTime");
    static inline const QString accountKey = QStringLiteral("lastFetchAccount");
    static inline const QString tokenKey = QStringLiteral("lastFetchToken");
    static inline const QString timeBlockRowKey = QStringLiteral("lastFetchTimeBlockRow");
    static inline const QString standaloneBlockRowKey = QStringLiteral("lastFetchStandaloneBlockRow");

    // The highest row number of each block table then (ScheduleStore::latestBlockRows): a
    // block made since has a higher one, whatever the clock said when it was made.
    struct Rows {
        qint64 timeBlocks = 0;
        qint64 standaloneBlocks = 0;
        friend bool operator==(const Rows&, const Rows&) = default;
    };

    double time = 0;  // seconds since 1970
    QString account;  // the account identity (server address and user)
    QByteArray token; // empty when none is known
    // None in a mark written before row numbers were kept: the time alone then counts.
    std::optional<Rows> rows;

    // Whether the block was made before the fetch: made before its time and, when the rows are
    // known, in a row it had already. Either alone can be wrong (a clock set back; a number
    // taken again after the highest row was deleted); both together make a block that may have
    // been deleted elsewhere.
    bool madeBefore(double createdAt, qint64 row, bool isTimeBlock) const;

    // None when nothing is stored, or the stored values cannot be read.
    static std::optional<SyncFetchMark> read(store::ScheduleStore& store);
    // The token is written only withToken: it may be as long as a listing of the zone, and
    // mostly stays the same from one fetch to the next. Failures are logged and dropped (false):
    // the mark only narrows what a lost state re-uploads.
    bool write(store::ScheduleStore& store, bool withToken = true) const;
    static void clear(store::ScheduleStore& store);

    friend bool operator==(const SyncFetchMark&, const SyncFetchMark&) = default;
};

} // namespace hourlet::sync
