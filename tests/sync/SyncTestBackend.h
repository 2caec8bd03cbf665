#pragma once

#include "platform/cloud/CloudContainer.h"

#include <QString>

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
};

using SyncTestBackendFactory = std::function<std::unique_ptr<SyncTestBackend>()>;

} // namespace hourlet::test
