/*
 * Declares the scenario backend over one shared SimulatedCloudServer, which the constructor makes
 * and server() exposes for tests that inspect it.
 */
#pragma once

#include "SyncTestBackend.h"

#include "platform/cloud/SimulatedCloudServer.h"

namespace hourlet::test {

// The scenarios' backend on the in-process simulated server.
class SimulatedSyncBackend : public SyncTestBackend {
public:
    // Every device uses this one account, so all their containers and zones meet on the server.
    static inline const QString account = QStringLiteral("someone@example.org");

    SimulatedSyncBackend();

    std::shared_ptr<platform::cloud::CloudContainer> makeContainer(const QString& deviceName) override;
    void deleteZone(const platform::cloud::ZoneID& zone) override;
    void setReachable(bool reachable) override;

    const std::shared_ptr<platform::cloud::SimulatedCloudServer>& server() const { return m_server; }

private:
    std::shared_ptr<platform::cloud::SimulatedCloudServer> m_server;
};

} // namespace hourlet::test
