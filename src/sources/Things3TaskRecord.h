#pragma once

#include "platform/db/Record.h"
#include "sources/TaskItem.h"

#include <QHash>

#include <optional>

namespace hourlet::sources {

// A row of the tasks query or of the projects query, by column name.
struct Things3TaskRecord {
    QString uuid;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<qint64> type;
    std::optional<qint64> status;
    std::optional<qint64> start;
    std::optional<qint64> startDate;       // packed day
    std::optional<qint64> deadline;        // packed day
    std::optional<qint64> trashed;
    std::optional<qint64> todayIndex;
    std::optional<QString> project;
    std::optional<QString> area;
    std::optional<QString> heading;
    std::optional<qint64> checklistItemsCount;
    std::optional<qint64> openChecklistItemsCount;
    std::optional<double> creationDate;    // seconds since 1970
    std::optional<double> userModificationDate;
    std::optional<double> stopDate;
    std::optional<qint64> index;
    std::optional<QString> projectTitle;
    std::optional<QString> areaTitle;
    std::optional<QString> headingTitle;

    // A record from the current row, by column name.
    static Things3TaskRecord fromRow(const platform::db::Row& row);

    TaskItem toTaskItem(const QStringList& tags) const;
    // The same, decoding packed days through a memo shared by the rows of one read: many tasks
    // share a day, and each decoding asks the time zone for the day's local midnight.
    TaskItem toTaskItem(const QStringList& tags, QHash<qint64, std::optional<QDateTime>>& decodedDays) const;
    // Nothing for a project without a title.
    std::optional<ProjectInfo> toProjectInfo() const;
};

} // namespace hourlet::sources

// Texts, numbers and optionals of them only: moved in memory as it stands when a list grows.
Q_DECLARE_TYPEINFO(hourlet::sources::Things3TaskRecord, Q_RELOCATABLE_TYPE);
