#pragma once

#include "QuirkDavServer.h"
#include "SyncTestBackend.h"

#include <QTemporaryDir>

namespace hourlet::test {

// The scenarios' backend on the scripted WebDAV server: every device reaches it through the
// WebDAV backend with one shared account file.
class QuirkDavSyncBackend : public SyncTestBackend {
public:
    QuirkDavSyncBackend();

    QuirkDavServer& server() { return m_server; }

    std::shared_ptr<platform::cloud::CloudContainer> makeContainer(const QString& deviceName) override;
    void deleteZone(const platform::cloud::ZoneID& zone) override;
    void setReachable(bool reachable) override;

private:
    QuirkDavServer m_server;
    QTemporaryDir m_folder;
    bool m_ready = false;
};

} // namespace hourlet::test
