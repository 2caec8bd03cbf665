/*
 * Declares the record of when a time block's task was first found missing, together with its JSON
 * conversion. It maps that record to the timeBlockOrphanCandidate table keyed by blockID, so each
 * block has at most one candidate row.
 */
#pragma once

#include "platform/db/Record.h"

#include <QJsonObject>
#include <QString>

namespace hourlet::store {

// Since when a time block's Things 3 task has been missing.
struct TimeBlockOrphanCandidate {
    QString blockID;
    double firstMissingAt = 0; // seconds since 1970

    QJsonObject toJson() const;
    static TimeBlockOrphanCandidate fromJson(const QJsonObject& object);
};

} // namespace hourlet::store

template<>
struct hourlet::platform::db::RecordTable<hourlet::store::TimeBlockOrphanCandidate> {
    static constexpr const char* table = "timeBlockOrphanCandidate";
    static constexpr const char* primaryKey = "blockID";
    static hourlet::store::TimeBlockOrphanCandidate fromRow(const Row& row);
    static Columns columns(const hourlet::store::TimeBlockOrphanCandidate& candidate);
};
