#pragma once

#include <QHash>
#include <QString>

namespace hourlet::platform::cloud {

// The owner name that stands for the signed-in user.
inline const QString currentUserDefaultName = QStringLiteral("__defaultOwner__");

// Names a record zone within a database.
struct ZoneID {
    QString zoneName;
    QString ownerName = currentUserDefaultName;

    friend bool operator==(const ZoneID&, const ZoneID&) = default;
};

inline size_t qHash(const ZoneID& zone, size_t seed = 0)
{
    return qHashMulti(seed, zone.zoneName, zone.ownerName);
}

// Names a record: its record name within a zone.
struct RecordID {
    QString recordName;
    ZoneID zoneID;

    friend bool operator==(const RecordID&, const RecordID&) = default;
};

inline size_t qHash(const RecordID& id, size_t seed = 0)
{
    return qHashMulti(seed, id.recordName, id.zoneID);
}

} // namespace hourlet::platform::cloud
