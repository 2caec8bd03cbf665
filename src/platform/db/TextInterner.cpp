#include "platform/db/TextInterner.h"

namespace hourlet::platform::db {

QString TextInterner::text(QByteArrayView utf8)
{
    // Looked up without copying the bytes; copied only when the text is new.
    const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
    auto found = m_texts.constFind(key);
    if (found == m_texts.constEnd())
        found = m_texts.insert(QByteArray(utf8.data(), utf8.size()), QString::fromUtf8(utf8));
    return *found;
}

} // namespace hourlet::platform::db
