/*
 * Stores the last-fetch mark as key-value sync metadata in the schedule store, reads it back and
 * decides whether a block predates it. A mark needs both time and account; the token and the pair
 * of row numbers are optional. Store exceptions are logged and become none or false, so callers
 * never see them.
 */
#include "sync/SyncFetchMark.h"

#include "platform/Logging.h"
#include "store/ScheduleStore.h"
#include "sync/ErrorText.h"

#include <QHash>

#include <cmath>

namespace hourlet::sync {

std::optional<SyncFetchMark> SyncFetchMark::read(store::ScheduleStore& store)
{
    try {
        const std::optional<QString> time = store.syncMetadata(timeKey);
        const std::optional<QString> account = store.syncMetadata(accountKey);
        // Without either the time or the account there is no mark at all.
        if (!time || !account)
            return std::nullopt;
        bool ok = false;
        const double seconds = time->toDouble(&ok);
        // Rejects a time that is not a number, such as "abc", and one that parses but is infinite
        // or NaN.
        if (!ok || !std::isfinite(seconds))
            return std::nullopt;
        const std::optional<QString> token = store.syncMetadata(tokenKey);
        // A missing token key reads as an empty token, the value that stands for no known token.
        SyncFetchMark mark{seconds, *account, token ? QByteArray::fromBase64(token->toLatin1()) : QByteArray(), {}};
        const std::optional<QString> timeBlockRow = store.syncMetadata(timeBlockRowKey);
        const std::optional<QString> standaloneBlockRow = store.syncMetadata(standaloneBlockRowKey);
        // Rows are kept only when both keys exist and both parse; one bad value drops the pair,
        // leaving the time alone to decide.
        if (timeBlockRow && standaloneBlockRow) {
            bool timeOk = false;
            bool standaloneOk = false;
            const Rows rows{timeBlockRow->toLongLong(&timeOk), standaloneBlockRow->toLongLong(&standaloneOk)};
            if (timeOk && standaloneOk)
                mark.rows = rows;
        }
        return mark;
    } catch (const std::exception& error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Failed to read the last fetch time: %1").arg(errorText(error));
        return std::nullopt;
    }
}

bool SyncFetchMark::write(store::ScheduleStore& store, bool withToken) const
{
    // 17 digits: the double reads back exactly.
    QHash<QString, QString> values{{timeKey, QString::number(time, 'g', 17)}, {accountKey, account}};
    if (withToken)
        values.insert(tokenKey, QString::fromLatin1(token.toBase64()));
    // With no rows the row keys are left out of the written values.
    if (rows) {
        values.insert(timeBlockRowKey, QString::number(rows->timeBlocks));
        values.insert(standaloneBlockRowKey, QString::number(rows->standaloneBlocks));
    }
    try {
        store.setSyncMetadata(values);
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcSync).noquote() << QStringLiteral("Failed to store the last fetch time: %1").arg(errorText(error));
        return false;
    }
}

bool SyncFetchMark::madeBefore(double createdAt, qint64 row, bool isTimeBlock) const
{
    // With time 100 and rows {50, 7}: a time block created at 90 in row 40 counts as before, in
    // row 51 it does not, and one created at 120 never does, whatever its row.
    if (createdAt > time)
        return false;
    // With no rows known, the time check above decides alone.
    return !rows || row <= (isTimeBlock ? rows->timeBlocks : rows->standaloneBlocks);
}

void SyncFetchMark::clear(store::ScheduleStore& store)
{
    try {
        // Failure is only logged, at critical level.
        store.clearSyncMetadata();
    } catch (const std::exception& error) {
        qCCritical(lcSync).noquote() << QStringLiteral("Failed to clear the last fetch time: %1").arg(errorText(error));
    }
}

} // namespace hourlet::sync
