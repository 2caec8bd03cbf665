#pragma once

#include "platform/cloud/CloudContainer.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace hourlet::test {

// A cloud service that the two-device sync scenarios run against: the simulated server, or a
// real server behind another database backend. Every container it makes is signed in to one
// and the same account.
class SyncTestBackend {
public:
    virtual ~SyncTestBackend() = default;

    // A container for a new device, signed in to the test account. Null when the backend could
    // not be set up (the scenario then fails).
    virtual std::shared_ptr<platform::cloud::CloudContainer> makeContainer(const QString& deviceName) = 0;

    // Deletes the zone with all its records on the server, as another client would.
    virtual void deleteZone(const platform::cloud::ZoneID& zone) = 0;

    // Takes the server away (every request fails as a network failure) or brings it back.
    virtual void setReachable(bool reachable) = 0;

    // Copies the zone's folder aside as a backup does (cp -a), and later puts that copy back in
    // place of the folder. False where the backend keeps no folder.
    virtual bool backUpZone(const platform::cloud::ZoneID&) { return false; }
    virtual bool restoreZone(const platform::cloud::ZoneID&) { return false; }
};

// For backends whose zone is a folder on this computer: one backup of it at a time.
class ZoneFolderBackup {
public:
    // cp -a of the folder, times and owners kept.
    bool backUp(const QString& zoneFolder);
    // The folder replaced by the copy.
    bool restore(const QString& zoneFolder);

private:
    std::unique_ptr<QTemporaryDir> m_backup;
};

using SyncTestBackendFactory = std::function<std::unique_ptr<SyncTestBackend>()>;

} // namespace hourlet::test
