/*
 * Builds tag and task-tag records from query rows by column name, and turns a tag record that has
 * a title into a TagInfo.
 */
#include "sources/Things3TagRecord.h"

namespace hourlet::sources {

Things3TagRecord Things3TagRecord::fromRow(const platform::db::Row& row)
{
    return {row.text("uuid"), row.optionalText("title"), row.optionalText("shortcut"),
            row.optionalText("parent"), row.optionalInt64("index")};
}

std::optional<TagInfo> Things3TagRecord::toTagInfo() const
{
    if (!title)
        return std::nullopt;
    // Parent and index stay on the record; the TagInfo takes only the identifier, title and
    // shortcut.
    return TagInfo{uuid, *title, shortcut};
}

Things3TaskTagRecord Things3TaskTagRecord::fromRow(const platform::db::Row& row)
{
    return {row.text("tasks"), row.optionalText("tags")};
}

} // namespace hourlet::sources
