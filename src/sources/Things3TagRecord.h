#pragma once

#include "sources/NamedColumns.h"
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

    class Reader {
    public:
        explicit Reader(SQLite::Statement& statement);
        Things3TagRecord read() const;

    private:
        SQLite::Statement& m_statement;
        NamedColumns::Column m_uuid, m_title, m_shortcut, m_parent, m_index;
    };

    // Nothing for a tag without a title.
    std::optional<TagInfo> toTagInfo() const;
};

// A row of the task-tags query: a task and the title of one of its tags.
struct Things3TaskTagRecord {
    QString tasks;
    std::optional<QString> tags;

    class Reader {
    public:
        explicit Reader(SQLite::Statement& statement);
        Things3TaskTagRecord read() const;

    private:
        SQLite::Statement& m_statement;
        NamedColumns::Column m_tasks, m_tags;
    };
};

} // namespace hourlet::sources

Q_DECLARE_TYPEINFO(hourlet::sources::Things3TagRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(hourlet::sources::Things3TaskTagRecord, Q_RELOCATABLE_TYPE);
