#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace hourlet::platform::db {

// Hands out one QString per distinct UTF-8 text: the rows of one read that repeat a text (the
// title of a project many tasks belong to, say) share its characters instead of each holding a
// copy, which saves the allocations and makes the copies and comparisons of those texts cheap.
class TextInterner {
public:
    QString text(QByteArrayView utf8);

private:
    QHash<QByteArray, QString> m_texts;
};

} // namespace hourlet::platform::db
