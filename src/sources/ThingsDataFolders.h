#pragma once

#include <QFileInfoList>
#include <QString>

namespace hourlet::sources {

// The entries of a folder whose names begin with "ThingsData-" (case-sensitive; hidden entries
// included), newest first by modification date; an entry without a readable date counts as
// the oldest, and entries with equal dates keep the listing's (name) order.
QFileInfoList thingsDataFoldersNewestFirst(const QString& folder);

} // namespace hourlet::sources
