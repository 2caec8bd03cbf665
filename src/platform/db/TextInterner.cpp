#include "platform/db/TextInterner.h"

namespace hourlet::platform::db {

QString TextInterner::text(std::string_view utf8)
{
    auto found = m_texts.find(utf8);
    if (found == m_texts.end())
        found = m_texts.emplace(std::string(utf8), QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).first;
    return found->second;
}

} // namespace hourlet::platform::db
