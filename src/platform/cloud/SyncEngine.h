#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/SyncEngineDelegate.h"
#include "platform/cloud/SyncEngineState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace hourlet::platform::cloud {

// How often an engine that runs on its own fetches: once a minute. The environment variable
// HOURLET_TEST_SYNC_FETCH_INTERVAL_MS (a whole number of milliseconds above zero) shortens it for
// end-to-end tests, which watch a change travel between two running programs.
std::chrono::milliseconds defaultFetchInterval();
// How long an engine that runs on its own waits after a change before it sends: two seconds, so
// a burst of edits goes out together. HOURLET_TEST_SYNC_SEND_DELAY_MS shortens it in the same way,
// so end-to-end tests do not wait it out on every change.
std::chrono::milliseconds defaultSendDelay();

// When an engine sends and fetches on its own.
struct SyncScheduling {
    bool automatic = true;
    // Pending changes are sent this long after the first of them was added.
    std::chrono::milliseconds sendDelay = defaultSendDelay();
    // Changes are fetched at start and then this often.
    std::chrono::milliseconds fetchInterval = defaultFetchInterval();
    // After a retryable failure the request is made again after this delay, doubled on each
    // further failure up to maximumRetryDelay.
    std::chrono::milliseconds retryDelay{std::chrono::seconds(5)};
    std::chrono::milliseconds maximumRetryDelay{std::chrono::minutes(5)};
};

// Keeps one database in step with the program: sends the pending record zone changes of its
// state in batches that the delegate builds, fetches what changed on the server, and reports
// all of it to the delegate as events, one at a time, on the main thread.
//
// At start the engine compares the signed-in account with the one its state was made for and
// reports a sign-in, sign-out or switch of accounts; it does so again whenever the container
// says the account changed. Non-retryable failures of single records are reported and leave
// the pending changes; retryable ones, and those the user must fix (credentials, a full
// server), stay pending and are retried later.
//
// Nothing is sent before the engine's first successful fetch: a send asked for earlier fetches
// first, so changes queued from an old view of the server (a reconciliation after a restart)
// meet what other devices did meanwhile, deletions included, before they go out. The same holds
// after a send whose outcome is unknown (no answer): the server may hold what it carried, and
// another device may have deleted that since; only a fetch tells.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        std::shared_ptr<CloudDatabase> database;
        std::optional<SyncEngineStateSerialization> stateSerialization;
        SyncEngineDelegate* delegate = nullptr;  // not owned; must outlive the engine
        // For the account checks; none means no checks.
        std::shared_ptr<CloudContainer> container;
        SyncScheduling scheduling;
    };

    explicit SyncEngine(Configuration configuration, QObject* parent = nullptr);
    ~SyncEngine() override;

    SyncEngineState& state() { return m_state; }
    const SyncEngineState& state() const { return m_state; }
    const std::shared_ptr<CloudDatabase>& database() const { return m_configuration.database; }
    const SyncScheduling& scheduling() const { return m_configuration.scheduling; }

    // Fetches every change since the last fetch. Throws the CloudError that stopped it; a
    // retryable one also arms a retry when sending and fetching are automatic.
    QCoro::Task<> fetchChanges();
    // Sends the pending changes in scope, batch after batch, until the delegate gives no
    // batch. Throws like fetchChanges.
    QCoro::Task<> sendChanges(SendChangesOptions options = {});

    // Compares the signed-in account with the state's and reports a change.
    void checkAccount();

    // Whether a fetch has succeeded since the engine was made.
    bool hasFetchedSuccessfully() const { return m_hasFetched; }

signals:
    // A fetch or send finished (successfully or not); the next one may start.
    void syncOperationFinished();
    // A fetch or send failed, or succeeded; for telling the user about lasting failures.
    void syncFailed(const hourlet::platform::cloud::CloudError& error);
    void syncSucceeded();

private:
    enum class Operation { fetch, send };
    class OperationSlot;

    void stateChanged(bool added);
    void deliver(SyncEngineEvent event);
    void flushStateUpdate();
    bool hasAccount() const;
    void startAutomatically(Operation operation);
    void operationSucceeded();
    void operationFailedRetryably();

    class SlotWait;
    QCoro::Task<bool> acquireOperationSlot();
    void releaseOperationSlot();
    void wakeNextWaiter();
    void reportFailure(const CloudError& error);
    QCoro::Task<> fetchAllChanges();
    QCoro::Task<> fetchBeforeFirstSend();
    QCoro::Task<> fetchZone(ZoneID zone);
    QCoro::Task<> fetchDeletionsSince(ZoneID zone, QByteArray token);
    QCoro::Task<> sendAllChanges(SendChangesContext context);
    QCoro::Task<bool> sendOneBatch(const SendChangesContext& context);

    Configuration m_configuration;
    SyncEngineState m_state;
    // Expires when the engine is destroyed; coroutines check it after every wait.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    QList<SyncEngineEvent> m_eventQueue;
    bool m_delivering = false;
    bool m_stateDirty = false;
    bool m_operationRunning = false;
    bool m_hasFetched = false;
    // Set at start and by a send that may have been carried out unseen; cleared by a fetch.
    bool m_mustFetchBeforeSending = true;
    // Fetches, and sends of every pending change, waiting for the slot: an automatic one is
    // not queued behind another of its kind.
    int m_fetchesWaiting = 0;
    int m_sendsOfEverythingWaiting = 0;
    // Operations waiting for the slot, woken in order; all of them when the engine goes.
    QList<std::coroutine_handle<>> m_slotWaiters;
    QTimer m_sendTimer;
    QTimer m_fetchTimer;
    QTimer m_retryTimer;
    QTimer m_stateUpdateTimer;
    std::chrono::milliseconds m_nextRetryDelay{0};
};

} // namespace hourlet::platform::cloud
