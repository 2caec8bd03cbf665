#pragma once

#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/CloudDatabase.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace hourlet::platform::cloud {

class SimulatedCloudContainer;

// A cloud service inside the process, for tests and benchmarks: one private database per
// account, shared by every device (container) signed in to that account. It keeps zones and
// records, gives each saved version a new change tag, detects conflicts, remembers deletions
// for fetches since a token (a fetch from scratch lists only the live records, and a record made
// again loses its deletion, as on the real servers; a token of a zone since deleted and made
// again fails with zoneNotFound, as it speaks of another zone), and can delete zones, switch accounts and
// fail requests on purpose.
// Every request completes asynchronously, after the event loop has run.
class SimulatedCloudServer : public std::enable_shared_from_this<SimulatedCloudServer> {
public:
    enum class Request { accountStatus, saveZone, fetchAllZoneIDs, modifyRecords, fetchZoneChanges };

    // A failure to give instead of an answer. With responseLost the server carries the
    // request out and only the answer is lost on the way back.
    struct InjectedFailure {
        CloudError error;
        bool responseLost = false;
    };
    using FailureInjector = std::function<std::optional<InjectedFailure>(Request request, const QString& device)>;

    static std::shared_ptr<SimulatedCloudServer> create();

    // A device with its own container, signed in to account (or to none).
    std::shared_ptr<SimulatedCloudContainer> addDevice(const QString& deviceName, std::optional<QString> account,
                                                       const QString& containerIdentifier);

    // What the server holds, for checks.
    bool hasZone(const QString& account, const ZoneID& zone) const;
    QList<Record> records(const QString& account, const ZoneID& zone) const;
    std::optional<Record> record(const QString& account, const RecordID& id) const;

    // Server-side changes, as another client would make them.
    // Stores the record as it is (whatever its fields), with a new change tag; creates the zone.
    Record putRecord(const QString& account, Record record);
    void removeRecord(const QString& account, const RecordID& id);
    // Deletes the zone with its records. Later requests fail with userDeletedZone (28) when
    // byUser, else zoneNotFound (26), until the zone is created again.
    void deleteZone(const QString& account, const ZoneID& zone, bool byUser = false);

    void setFailureInjector(FailureInjector injector) { m_failureInjector = std::move(injector); }
    // Fails every other request with a retryable network failure, the first one included,
    // until failures requests have failed.
    static FailureInjector failEveryOtherRequest(int failures, bool responseLost = false);

    // How many changes one fetch answer holds at most.
    void setFetchPageSize(int size) { m_fetchPageSize = size; }
    // How long each request takes (default: one turn of the event loop).
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }
    int requestCount() const { return m_requestCount; }

    // The database interface, for the containers' databases.
    // Waits the latency and counts the request; gives the failure to inject, if any.
    QCoro::Task<std::optional<InjectedFailure>> beginRequest(Request request, QString device);
    RecordZone saveZone(const QString& account, const RecordZone& zone);
    QList<ZoneID> zoneIDs(const QString& account) const;
    ModifyRecordsResult modifyRecords(const QString& account, const QList<Record>& recordsToSave,
                                      const QList<RecordID>& recordIDsToDelete);
    ZoneChanges fetchZoneChanges(const QString& account, const ZoneID& zone, const QByteArray& sinceToken) const;

private:
    struct StoredRecord {
        Record record;
        qint64 sequence = 0;
    };
    struct Change {
        QString recordName;
        QString recordType;
        bool deleted = false;
    };
    struct Zone {
        qint64 incarnation = 0;
        qint64 lastSequence = 0;
        QHash<QString, StoredRecord> records;
        std::map<qint64, Change> changes;
        // The change entry of each deleted record, dropped when the record is made again.
        QHash<QString, qint64> deletionSequences;
    };
    struct AccountDatabase {
        QHash<ZoneID, Zone> zones;
        QHash<ZoneID, bool> deletedZonesByUser;
    };

    SimulatedCloudServer() = default;
    Zone* findZone(const QString& account, const ZoneID& zone);
    const Zone* findZone(const QString& account, const ZoneID& zone) const;
    CloudError missingZoneError(const QString& account, const ZoneID& zone) const;
    Zone& createZone(const QString& account, const ZoneID& zone);
    Record store(Zone& zone, Record record);
    void recordDeletion(Zone& zone, const QString& recordName);
    std::optional<CloudError> checkSave(const QString& account, const Record& record) const;

    QHash<QString, AccountDatabase> m_accounts;
    FailureInjector m_failureInjector;
    std::chrono::milliseconds m_latency{0};
    int m_fetchPageSize = 400;
    int m_requestCount = 0;
    qint64 m_nextTag = 0;
    qint64 m_nextIncarnation = 0;
};

// One device's view of the simulated service: its account and its private database, which
// keeps the device alive. Made by SimulatedCloudServer::addDevice.
class SimulatedCloudContainer : public CloudContainer, public std::enable_shared_from_this<SimulatedCloudContainer> {
    Q_OBJECT
public:
    SimulatedCloudContainer(std::shared_ptr<SimulatedCloudServer> server, QString deviceName,
                            std::optional<QString> account, QString containerIdentifier);

    const QString& deviceName() const { return m_deviceName; }
    const std::shared_ptr<SimulatedCloudServer>& server() const { return m_server; }

    QCoro::Task<AccountStatus> accountStatus() override;
    std::optional<QString> accountIdentity() const override { return m_account; }
    std::shared_ptr<CloudDatabase> privateCloudDatabase() override;

    // Signs in, out (none) or to another account, and says so through accountChanged.
    void setAccount(std::optional<QString> account);
    // Reports this status instead of the one the account gives; none restores.
    void setAccountStatusOverride(std::optional<AccountStatus> status) { m_statusOverride = status; }

private:
    std::shared_ptr<SimulatedCloudServer> m_server;
    QString m_deviceName;
    std::optional<QString> m_account;
    std::optional<AccountStatus> m_statusOverride;
};

} // namespace hourlet::platform::cloud
