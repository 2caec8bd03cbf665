#pragma once

#include "platform/cloud/Record.h"
#include "platform/cloud/SyncEngineState.h"

#include <QHash>
#include <QString>

#include <optional>

namespace hourlet::sync {

// The two files in which sync outlives the process, in the folder of the schedule database:
// the engine's state and the cache of server records. Writes replace a file atomically; no
// operation fails to its caller (a file that cannot be read or decoded reads as nothing).
class SyncStateFiles {
public:
    static inline const QString stateFileName = QStringLiteral("sync-engine-state.json");
    static inline const QString recordCacheFileName = QStringLiteral("sync-record-cache.data");

    explicit SyncStateFiles(QString folder) : m_folder(std::move(folder)) {}

    const QString& folder() const { return m_folder; }
    QString statePath() const;
    QString recordCachePath() const;

    std::optional<platform::cloud::SyncEngineStateSerialization> loadState() const;
    void saveState(const platform::cloud::SyncEngineStateSerialization& serialization) const;

    // The cache, or none when the file is missing or unreadable.
    std::optional<QHash<platform::cloud::RecordID, platform::cloud::Record>> readRecordCache() const;
    void saveRecordCache(const QHash<platform::cloud::RecordID, platform::cloud::Record>& records) const;

    // Deletes both files; a missing file is no error.
    void clearPersistedState() const;

private:
    QString m_folder;
};

} // namespace hourlet::sync
