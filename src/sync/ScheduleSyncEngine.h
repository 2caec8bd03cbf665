#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/SyncEngine.h"
#include "sync/SyncStateFiles.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace hourlet::store {
class ScheduleStore;
struct SyncChange;
}

namespace hourlet::sync {

class SyncDelegate;

// Ties one open schedule store to the cloud sync engine for the engine's whole life: restores
// the saved engine state and record cache, makes the engine with the schedule's delegate and
// turns every local change of the store into a pending record change. Lives on the main
// thread. Nothing here fails to its caller.
class ScheduleSyncEngine : public QObject {
    Q_OBJECT
public:
    static inline const QString containerIdentifier = QStringLiteral("iCloud.com.dayslab.DayslabForThings3");

    using ContainerLookup = std::function<std::shared_ptr<platform::cloud::CloudContainer>()>;

    // Where the engine finds its container and how it schedules its work. By default the
    // container comes from CloudContainerFactory and the engine sends and fetches on its own.
    struct Environment {
        ContainerLookup container;
        platform::cloud::SyncScheduling scheduling;
    };

    static platform::cloud::ZoneID scheduleZoneID();

    explicit ScheduleSyncEngine(std::shared_ptr<store::ScheduleStore> store, Environment environment = {},
                                QObject* parent = nullptr);
    ~ScheduleSyncEngine() override;

    platform::cloud::SyncEngine& syncEngine() const { return *m_syncEngine; }
    const std::shared_ptr<store::ScheduleStore>& store() const { return m_store; }
    SyncDelegate& delegate() const { return *m_delegate; }
    const SyncStateFiles& files() const { return m_files; }

    // Creates the schedule zone; logs the outcome and never fails.
    QCoro::Task<> ensureZone();
    // Queues a save of every block and a delete of every tombstone.
    void queueFullReconciliation();
    // The store's change callback while this engine's delegate and sync engine exist.
    void queueLocalChange(const store::SyncChange& change);

    // Called once when automatic sync starts failing for a reason the user must fix (see
    // SyncFailure), and again only after a sync succeeded in between or the reason changed;
    // called with null when a sync succeeds after such a failure.
    using FailureCallback = std::function<void(std::shared_ptr<const Error>)>;
    void setOnSyncFailure(FailureCallback callback) { m_onSyncFailure = std::move(callback); }

    // Called after the account was signed out or switched and the sync state was cleared.
    const std::function<void()>& onAccountChanged() const { return m_onAccountChanged; }
    void setOnAccountChanged(std::function<void()> callback) { m_onAccountChanged = std::move(callback); }

private:
    void reportFailure(const platform::cloud::CloudError& error);
    // With no token of the schedule zone in the engine's state, the one the schedule database
    // kept for the account: the first fetch then asks for the deletions since it.
    void useStoredTokenForDeletions(const std::optional<QString>& account);

    ContainerLookup m_containerLookup;
    FailureCallback m_onSyncFailure;
    std::optional<platform::cloud::CloudError::Code> m_reportedFailure;
    std::shared_ptr<store::ScheduleStore> m_store;
    SyncStateFiles m_files;
    std::function<void()> m_onAccountChanged;
    // Declared after the delegate: the engine goes first and may still report to it.
    std::unique_ptr<SyncDelegate> m_delegate;
    std::unique_ptr<platform::cloud::SyncEngine> m_syncEngine;
};

} // namespace hourlet::sync
