/*
 * Backs the sync scenarios with a QuirkDavServer in the test process: the constructor starts it
 * and writes one account file, and every container reads that file, so all devices share one
 * server and user. Deleting a zone removes its folder tree, and unreachability drops every
 * request.
 */
#include "QuirkDavSyncBackend.h"

#include "NoSecretService.h"
#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "sync/ScheduleSyncEngine.h"

namespace hourlet::test {

using namespace platform::cloud;

namespace {

const QString& containerName()
{
    return sync::ScheduleSyncEngine::containerIdentifier;
}

} // namespace

QuirkDavSyncBackend::QuirkDavSyncBackend()
{
    if (!m_server.start() || !m_folder.isValid())
        return;
    // A server started after another one may get its port back.
    WebDavDatabase::forgetCheckedServers();
    m_ready = writePrivateFile(m_folder.filePath(QStringLiteral("cloud-account.conf")),
                               QStringLiteral("url=%1\nuser=tester\npassword=secret\n").arg(m_server.baseUrl().toString()));
}

// Until the constructor has succeeded, no container is made, and makeSetup then reports the
// backend as not set up.
std::shared_ptr<CloudContainer> QuirkDavSyncBackend::makeContainer(const QString&)
{
    if (!m_ready)
        return nullptr;
    return std::make_shared<WebDavContainer>(
        containerName(), std::make_shared<CloudAccount>(m_folder.filePath(QStringLiteral("cloud-account.conf")),
                                                        std::make_shared<NoSecretService>()));
}

void QuirkDavSyncBackend::deleteZone(const ZoneID& zone)
{
    // The trailing slash marks a folder, as the server expects.
    m_server.removeTree(QStringLiteral("/dav/") + containerName() + u'/' + zone.zoneName + u'/');
}

void QuirkDavSyncBackend::setReachable(bool reachable)
{
    if (reachable)
        m_server.faults = {};
    else
        m_server.faults = [](const QByteArray&, const QString&) { return QuirkDavServer::Fault::dropped; };
}

} // namespace hourlet::test
