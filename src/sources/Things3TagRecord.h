#pragma once

#include "platform/db/Record.h"
#include "sources/TaskItem.h"

#include <optional>

namespace hourlet::sources {

// A row of the tags query.
struct Things3TagRecord {
    QString uuid;
    std::optional<QString> title;
    std::optional<QString> shortcut;
    std::optional<QString> parent;
    std::optional<qint64> index;

    static Things3TagRecord fromRow(const platform::db::Row& row);

    // Nothing for a tag without a title.
    std::optional<TagInfo> toTagInfo() const;
};

// A row of the task-tags query: a task and the title of one of its tags.
struct Things3TaskTagRecord {
    QString tasks;
    std::optional<QString> tags;

    static Things3TaskTagRecord fromRow(const platform::db::Row& row);
};

} // namespace hourlet::sources

Q_DECLARE_TYPEINFO(hourlet::sources::Things3TagRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(hourlet::sources::Things3TaskTagRecord, Q_RELOCATABLE_TYPE);
