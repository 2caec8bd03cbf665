#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudError.h"
#include "store/ScheduleStore.h"
#include "sync/ScheduleSyncEngine.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace hourlet::test {

// One machine in a sync test: a schedule store in a temporary data folder of its own and, while
// sync runs, a ScheduleSyncEngine on the given container. Its engine sends and fetches only when
// the test says so.
class SyncTestDevice {
public:
    SyncTestDevice(QString name, std::shared_ptr<platform::cloud::CloudContainer> container);
    ~SyncTestDevice();
    SyncTestDevice(const SyncTestDevice&) = delete;
    SyncTestDevice& operator=(const SyncTestDevice&) = delete;

    const QString& name() const { return m_name; }
    store::ScheduleStore& store() const { return *m_store; }
    const std::shared_ptr<store::ScheduleStore>& sharedStore() const { return m_store; }
    const std::shared_ptr<platform::cloud::CloudContainer>& container() const { return m_container; }
    sync::ScheduleSyncEngine* engine() const { return m_engine.get(); }
    // The program's data folder: the schedule database and the sync state files.
    QString folder() const;
    QString statePath() const;
    QString recordCachePath() const;

    // Starts sync as the application does: a new engine, the zone, a full reconciliation.
    void startSync();
    // Drops the engine; its files stay.
    void stopSync();
    // How often the engine called back after an account sign-out or switch.
    int accountChangedCount() const { return m_accountChangedCount; }

    // Each waits until the engine has finished; a failure is thrown.
    void send();
    void fetch();
    // send() then fetch().
    void sync();
    // Lets the event loop run until nothing is left to do now (timers of zero delay).
    static void settle();
    // Runs the event loop until the condition holds; false when it still does not after
    // timeoutMs.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

    void loadDay(const QDateTime& day);
    // Identifiers of every block and tombstone in the database, sorted.
    QStringList allBlockIDs() const;
    QStringList tombstoneIDs() const;

private:
    QString m_name;
    std::shared_ptr<platform::cloud::CloudContainer> m_container;
    QTemporaryDir m_dataHome;
    std::shared_ptr<store::ScheduleStore> m_store;
    std::unique_ptr<sync::ScheduleSyncEngine> m_engine;
    int m_accountChangedCount = 0;
};

// Runs a device's send or fetch and gives the error it failed with, if any.
std::optional<platform::cloud::CloudError> failureOf(const std::function<void()>& operation);

} // namespace hourlet::test
