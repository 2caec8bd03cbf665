#pragma once

#include "platform/cloud/Record.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace hourlet::platform::cloud {

// A list of records as one versioned JSON document, each record with its change tag. Reading
// is all or nothing: anything but an archive of this format and version, holding only
// well-formed records, reads as none.
class RecordArchive {
public:
    static QByteArray archive(const QList<Record>& records);
    static std::optional<QList<Record>> unarchive(const QByteArray& data);
};

} // namespace hourlet::platform::cloud
