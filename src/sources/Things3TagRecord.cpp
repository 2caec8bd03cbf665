#include "sources/Things3TagRecord.h"

namespace hourlet::sources {

Things3TagRecord::Reader::Reader(SQLite::Statement& statement)
    : m_statement(statement)
{
    const NamedColumns columns(statement);
    m_uuid = columns["uuid"];
    m_title = columns["title"];
    m_shortcut = columns["shortcut"];
    m_parent = columns["parent"];
    m_index = columns["index"];
}

Things3TagRecord Things3TagRecord::Reader::read() const
{
    return {m_uuid.requiredText(m_statement), m_title.text(m_statement), m_shortcut.text(m_statement),
            m_parent.text(m_statement), m_index.int64(m_statement)};
}

std::optional<TagInfo> Things3TagRecord::toTagInfo() const
{
    if (!title)
        return std::nullopt;
    return TagInfo{uuid, *title, shortcut};
}

Things3TaskTagRecord::Reader::Reader(SQLite::Statement& statement)
    : m_statement(statement)
{
    const NamedColumns columns(statement);
    m_tasks = columns["tasks"];
    m_tags = columns["tags"];
}

Things3TaskTagRecord Things3TaskTagRecord::Reader::read() const
{
    return {m_tasks.requiredText(m_statement), m_tags.text(m_statement)};
}

} // namespace hourlet::sources
