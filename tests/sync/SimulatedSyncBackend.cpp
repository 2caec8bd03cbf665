/*
 * Backs the sync scenarios with the in-process SimulatedCloudServer: each device joins the one
 * account on that server, and unreachability is a failure injector that fails every request with
 * networkUnavailable until it is cleared.
 */
#include "SimulatedSyncBackend.h"

#include "sync/ScheduleSyncEngine.h"

namespace hourlet::test {

using namespace platform::cloud;

SimulatedSyncBackend::SimulatedSyncBackend() : m_server(SimulatedCloudServer::create())
{
}

std::shared_ptr<CloudContainer> SimulatedSyncBackend::makeContainer(const QString& deviceName)
{
    return m_server->addDevice(deviceName, account, sync::ScheduleSyncEngine::containerIdentifier);
}

void SimulatedSyncBackend::deleteZone(const ZoneID& zone)
{
    m_server->deleteZone(account, zone);
}

void SimulatedSyncBackend::setReachable(bool reachable)
{
    if (reachable) {
        m_server->setFailureInjector({});
        return;
    }
    // Every request kind and path gets the same error.
    m_server->setFailureInjector([](SimulatedCloudServer::Request, const QString&) {
        return SimulatedCloudServer::InjectedFailure{
            CloudError(CloudError::Code::networkUnavailable, QStringLiteral("The server cannot be reached."))};
    });
}

} // namespace hourlet::test
