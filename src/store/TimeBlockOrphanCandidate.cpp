/*
 * Converts an orphan candidate to and from JSON and to and from a database row, under the keys
 * blockID and firstMissingAt in both forms.
 */
#include "store/TimeBlockOrphanCandidate.h"

#include "store/KeyedJson.h"

namespace hourlet::store {

QJsonObject TimeBlockOrphanCandidate::toJson() const
{
    return QJsonObject{
        {QStringLiteral("blockID"), blockID},
        {QStringLiteral("firstMissingAt"), firstMissingAt},
    };
}

TimeBlockOrphanCandidate TimeBlockOrphanCandidate::fromJson(const QJsonObject& object)
{
    // Arguments go in declaration order: blockID first, then firstMissingAt.
    return TimeBlockOrphanCandidate{keyed::text(object, "blockID"), keyed::real(object, "firstMissingAt")};
}

} // namespace hourlet::store

namespace hourlet::platform::db {

using store::TimeBlockOrphanCandidate;

TimeBlockOrphanCandidate RecordTable<TimeBlockOrphanCandidate>::fromRow(const Row& row)
{
    return TimeBlockOrphanCandidate{row.text("blockID"), row.real("firstMissingAt")};
}

Columns RecordTable<TimeBlockOrphanCandidate>::columns(const TimeBlockOrphanCandidate& candidate)
{
    // These column names must match the ones fromRow reads, since rows written here are read back
    // there; blockID is also the table's primary key.
    return {
        {"blockID", candidate.blockID},
        {"firstMissingAt", candidate.firstMissingAt},
    };
}

} // namespace hourlet::platform::db
