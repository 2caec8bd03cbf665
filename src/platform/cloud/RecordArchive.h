#pragma once

#include "platform/cloud/Record.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace hourlet::platform::cloud {

// A list of records in a compact versioned binary form of our own (a tag, a version, then each
// record with its type, identity, change tag and typed fields), quick to write for the large
// record cache. Reading is all or nothing: anything but a whole archive of this format and
// version reads as none.
class RecordArchive {
public:
    static QByteArray archive(const QList<Record>& records);
    static std::optional<QList<Record>> unarchive(const QByteArray& data);
};

} // namespace hourlet::platform::cloud
