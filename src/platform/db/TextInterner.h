#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

namespace hourlet::platform::db {

// Hands out one QString per distinct UTF-8 text: the rows of one read that repeat a text (the
// title of a project many tasks belong to, say) share its characters instead of each holding a
// copy, which saves the allocations and makes the copies and comparisons of those texts cheap.
class TextInterner {
public:
    QString text(std::string_view utf8);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

} // namespace hourlet::platform::db
