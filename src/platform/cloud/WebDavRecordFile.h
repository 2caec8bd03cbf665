#pragma once

#include "platform/cloud/Record.h"

#include <QByteArray>

#include <optional>

namespace hourlet::platform::cloud {

// The content of a record's resource: JSON with the record's type and typed fields. The name,
// zone and change tag are not taken from it: they come from the resource's URL and ETag, so a
// file cannot claim to be another record.
QByteArray recordFileContent(const Record& record);

// The record in a resource's content, named id and tagged etag; none when the content is not a
// record.
std::optional<Record> recordFromFile(const QByteArray& content, const RecordID& id,
                                     const QByteArray& etag);

} // namespace hourlet::platform::cloud
