#pragma once

#include "platform/db/Record.h"
#include "sources/TaskItem.h"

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

    static Things3TaskRecord fromRow(const platform::db::Row& row);

    TaskItem toTaskItem(const QStringList& tags) const;
    // Nothing for a project without a title.
    std::optional<ProjectInfo> toProjectInfo() const;
};

} // namespace hourlet::sources
