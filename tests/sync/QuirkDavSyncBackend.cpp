#include "QuirkDavSyncBackend.h"

#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "sync/ScheduleSyncEngine.h"

#include <QSaveFile>

#include <sys/stat.h>

namespace hourlet::test {

using namespace platform::cloud;

namespace {

// Tests never reach the user's keyring; the password comes from the private account file.
class NoSecretService final : public CloudAccountSecretStore {
public:
    Lookup lookupPassword(const QString&, const QString&) override { return {}; }
};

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
    const QString path = m_folder.filePath(QStringLiteral("cloud-account.conf"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("url=%1\nuser=tester\npassword=secret\n").arg(m_server.baseUrl().toString()).toUtf8());
    m_ready = file.commit() && ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}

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
