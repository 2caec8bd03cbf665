/*
 * Keeps the engine state as JSON and the record cache as a record archive, in two files of one
 * folder. Reads give none when a file cannot be opened or its content cannot be decoded. Writes go
 * through QSaveFile; their failures are only logged at debug level.
 */
#include "sync/SyncStateFiles.h"

#include "platform/Logging.h"
#include "platform/cloud/RecordArchive.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace hourlet::sync {

using platform::cloud::Record;
using platform::cloud::RecordArchive;
using platform::cloud::RecordID;
using platform::cloud::SyncEngineStateSerialization;

namespace {

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    // Only a file that cannot be opened gives none; an empty file reads as empty data.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Writes to a temporary file beside path that then takes its place; on failure the old file
// stays as it was.
void writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // A short write or a failed commit leaves the old file in place, since an uncommitted
    // QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        qCDebug(lcSync) << "Could not write" << path << file.errorString();
}

} // namespace

QString SyncStateFiles::statePath() const
{
    return QDir(m_folder).filePath(stateFileName);
}

QString SyncStateFiles::recordCachePath() const
{
    return QDir(m_folder).filePath(recordCacheFileName);
}

std::optional<SyncEngineStateSerialization> SyncStateFiles::loadState() const
{
    const auto data = readFile(statePath());
    if (!data)
        return std::nullopt;
    return SyncEngineStateSerialization::fromJson(*data);
}

void SyncStateFiles::saveState(const SyncEngineStateSerialization& serialization) const
{
    writeAtomically(statePath(), serialization.toJson());
}

std::optional<QHash<RecordID, Record>> SyncStateFiles::readRecordCache() const
{
    const auto data = readFile(recordCachePath());
    if (!data)
        return std::nullopt;
    const auto records = RecordArchive::unarchive(*data);
    // An undecodable archive reads the same as a missing file.
    if (!records)
        return std::nullopt;
    QHash<RecordID, Record> cache;
    // Records are keyed by their own ID; of two records with the same ID, the later one replaces
    // the earlier.
    for (const Record& record : *records)
        cache.insert(record.recordID(), record);
    return cache;
}

void SyncStateFiles::saveRecordCache(const QHash<RecordID, Record>& records) const
{
    // Only the records are archived; the keys are rebuilt from their IDs when read.
    writeAtomically(recordCachePath(), RecordArchive::archive(records.values()));
}

void SyncStateFiles::clearPersistedState() const
{
    // Each removal's result is ignored, so a missing file is no error.
    QFile::remove(statePath());
    QFile::remove(recordCachePath());
}

} // namespace hourlet::sync
