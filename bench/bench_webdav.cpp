// First full sync through the WebDAV backend to Apache on 127.0.0.1:
//   1. a fresh device holding N blocks (default 1,000) starts sync: zone creation, full
//      reconciliation and the sending of every block, until the server has them all; beside
//      it, the limit: a bare Qt client sending the same files with the same conditional PUTs
//      to another folder of the same server, as many at once as Qt allows;
//   2. a second fresh device starts sync and fetches them all.
//   3. the cost, in requests and bytes (headers Hourlet sets or reads, and bodies), of an idle
//      fetch, a restart with nothing changed, and sending and fetching one change.
// Each round uses a new server and new devices, with Apache's "FileETag Digest" (folder ETag
// W/"", so every fetch lists the zone) and "FileETag Digest MTime Size" (a folder ETag that
// follows its members). Then the idle fetch and one fetched change on the scripted test server
// offering a sync-collection REPORT, a getctag, a folder ETag, or nothing.
// Run by hand:
//   build/bench/bench_webdav [blocks] [rounds]

#include "TestSupport.h"
#include "sync/ApacheServer.h"
#include "sync/QuirkDavServer.h"

#include "platform/cloud/WebDavContainer.h"
#include "platform/cloud/WebDavDatabase.h"
#include "store/ScheduleStore.h"
#include "sync/ScheduleSyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

using namespace hourlet::platform::cloud;
using hourlet::store::ScheduleStore;
using hourlet::sync::ScheduleSyncEngine;

namespace {

const QDateTime firstDay(QDate(2026, 3, 2), QTime(8, 0));

// Benchmarks never reach the user's keyring.
class NoSecretService final : public CloudAccountSecretStore {
public:
    Lookup lookupPassword(const QString&, const QString&) override { return {}; }
};

// A store in its own data folder (the store finds it through XDG_DATA_HOME when it opens).
std::shared_ptr<ScheduleStore> openStore(const QString& dataHome)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    auto store = std::make_shared<ScheduleStore>(false);
    qunsetenv("XDG_DATA_HOME");
    return store;
}

std::unique_ptr<ScheduleSyncEngine> startEngine(const std::shared_ptr<ScheduleStore>& store,
                                                const std::shared_ptr<CloudContainer>& container)
{
    ScheduleSyncEngine::Environment environment;
    environment.container = [container] { return container; };
    environment.scheduling.automatic = false;
    auto engine = std::make_unique<ScheduleSyncEngine>(store, std::move(environment));
    hourlet::test::waitFor(engine->ensureZone(), 600000);
    engine->queueFullReconciliation();
    return engine;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Round {
    double send = 0;
    double bareSend = 0;  // the same PUTs from a bare client
    qint64 sendRequests = 0;
    double fetch = 0;
    double fetchRecordsOnly = 0;  // the backend's part of the fetch: listing and reading
};

// Requests and bytes of what runs in between.
struct Cost {
    WebDavClient::Traffic before = WebDavClient::traffic();
    qint64 requests() const { return WebDavClient::traffic().requests - before.requests; }
    QString report() const
    {
        const WebDavClient::Traffic now = WebDavClient::traffic();
        return QStringLiteral("%1 requests, %2 bytes sent, %3 bytes received")
            .arg(now.requests - before.requests)
            .arg(now.bytesSent - before.bytesSent)
            .arg(now.bytesReceived - before.bytesReceived);
    }
};

// Seconds a bare client takes to store the files of `zone` under `target` with PUT and
// If-None-Match: *, every request queued at once (Qt runs six per host).
double barePuts(const QDir& zone, const QUrl& target)
{
    QNetworkAccessManager network;
    QList<std::pair<QString, QByteArray>> files;
    for (const QString& name : zone.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(zone.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(name));
        files.append({name, file.readAll()});
    }
    QNetworkRequest makeFolder(target);
    QEventLoop loop;
    QNetworkReply* made = network.sendCustomRequest(makeFolder, "MKCOL");
    QObject::connect(made, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    made->deleteLater();
    const auto start = std::chrono::steady_clock::now();
    qsizetype left = files.size();
    for (const auto& [name, content] : std::as_const(files)) {
        QUrl url = target;
        url.setPath(target.path() + name);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("If-None-Match", "*");
        QNetworkReply* reply = network.put(request, content);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&left, &loop, reply] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 201)
                qFatal("bare PUT failed: %s", qPrintable(reply->errorString()));
            reply->deleteLater();
            if (--left == 0)
                loop.quit();
        });
    }
    if (left > 0)
        loop.exec();
    return secondsSince(start);
}

Round runRound(int blockCount, const QString& fileETag)
{
    hourlet::test::ApacheServer::Options options;
    options.fileETag = fileETag;
    hourlet::test::ApacheServer server(options);
    if (!server.start())
        qFatal("Apache could not be started: %s", qPrintable(server.errorString()));
    WebDavDatabase::forgetCheckedServers();
    QTemporaryDir folder;
    const QString accountFile = folder.filePath(QStringLiteral("cloud-account.conf"));
    {
        QFile file(accountFile);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the account file");
        file.write(QStringLiteral("url=%1\nuser=bench\n").arg(server.baseUrl().toString()).toUtf8());
    }
    ::chmod(QFile::encodeName(accountFile).constData(), 0600);
    auto makeContainer = [&] {
        return std::make_shared<WebDavContainer>(
            ScheduleSyncEngine::containerIdentifier,
            std::make_shared<CloudAccount>(accountFile, std::make_shared<NoSecretService>()));
    };

    QTemporaryDir firstHome;
    const auto firstStore = openStore(firstHome.path());
    for (int i = 0; i < blockCount; ++i) {
        const QDateTime day = firstDay.addDays(i / 40);
        if (i % 2 == 0)
            firstStore->addTimeBlock(QStringLiteral("TASK-%1").arg(i), day, (i % 40) * 15, 30);
        else
            firstStore->addStandaloneBlock(QStringLiteral("Block %1").arg(i), day, (i % 40) * 15, 15, i % 12);
    }

    Round round;
    auto start = std::chrono::steady_clock::now();
    Cost firstSync;
    auto first = startEngine(firstStore, makeContainer());
    hourlet::test::waitFor(first->syncEngine().sendChanges(), 600000);
    round.send = secondsSince(start);
    round.sendRequests = firstSync.requests();
    std::printf("  first sync of the first device: %s\n", qPrintable(firstSync.report()));
    if (first->syncEngine().state().hasPendingRecordZoneChanges())
        qFatal("changes left unsent");
    const QDir zone(QDir(server.davDirectory())
                        .filePath(ScheduleSyncEngine::containerIdentifier + u'/' + ScheduleSyncEngine::scheduleZoneID().zoneName));
    QUrl bareTarget = server.baseUrl();
    bareTarget.setPath(bareTarget.path() + QStringLiteral("bare/"));
    round.bareSend = barePuts(zone, bareTarget);

    QTemporaryDir secondHome;
    const auto secondStore = openStore(secondHome.path());
    start = std::chrono::steady_clock::now();
    Cost secondSync;
    auto second = startEngine(secondStore, makeContainer());
    hourlet::test::waitFor(second->syncEngine().fetchChanges(), 600000);
    round.fetch = secondsSince(start);
    std::printf("  first fetch of a fresh second device: %s\n", qPrintable(secondSync.report()));
    {
        Cost idle;
        hourlet::test::waitFor(second->syncEngine().fetchChanges(), 600000);
        std::printf("  idle fetch right after: %s\n", qPrintable(idle.report()));
        // Apache tags a folder changed within the last second weakly, and a weak tag is never
        // trusted; the fetch timer runs once a minute.
        QThread::msleep(1100);
        hourlet::test::waitFor(second->syncEngine().fetchChanges(), 600000);
        Cost steady;
        hourlet::test::waitFor(second->syncEngine().fetchChanges(), 600000);
        std::printf("  idle fetch a second later: %s\n", qPrintable(steady.report()));
    }
    {
        // Both devices restart with nothing changed: fetch, reconciliation, send.
        first.reset();
        QCoreApplication::processEvents();
        Cost restart;
        const auto restartStart = std::chrono::steady_clock::now();
        first = startEngine(firstStore, makeContainer());
        hourlet::test::waitFor(first->syncEngine().sendChanges(), 600000);
        std::printf("  restart with nothing changed, reconciliation sent: %s, %.3f s\n", qPrintable(restart.report()),
                    secondsSince(restartStart));
        if (first->syncEngine().state().hasPendingRecordZoneChanges())
            qFatal("changes left unsent after the restart");
    }
    {
        auto block = firstStore->fetchAllTimeBlocks().first();
        block.duration += 15;
        firstStore->updateTimeBlock(block);
        Cost sending;
        hourlet::test::waitFor(first->syncEngine().sendChanges(), 600000);
        std::printf("  one change sent: %s\n", qPrintable(sending.report()));
        Cost fetching;
        hourlet::test::waitFor(second->syncEngine().fetchChanges(), 600000);
        std::printf("  one change fetched: %s\n", qPrintable(fetching.report()));
        if (secondStore->fetchTimeBlock(block.id)->duration != block.duration)
            qFatal("the change did not arrive");
    }
    const int received = static_cast<int>(secondStore->fetchAllTimeBlocks().size()
                                          + secondStore->fetchAllStandaloneBlocks().size());
    if (received != blockCount)
        qFatal("the second device received %d of %d blocks", received, blockCount);

    auto database = makeContainer()->privateCloudDatabase();
    start = std::chrono::steady_clock::now();
    QByteArray token;
    for (bool more = true; more;) {
        const ZoneChanges changes = hourlet::test::waitFor(
            database->fetchZoneChanges(ScheduleSyncEngine::scheduleZoneID(), token), 600000);
        token = changes.changeToken;
        more = changes.moreComing;
    }
    round.fetchRecordsOnly = secondsSince(start);
    first.reset();
    second.reset();
    QCoreApplication::processEvents();
    return round;
}

// The idle fetch of a zone of blockCount records, and one change made elsewhere fetched, on the
// scripted server offering one way to tell that nothing changed.
void idleOnScriptedServer(int blockCount, const char* label, void (*offer)(hourlet::test::QuirkDavServer::Quirks&))
{
    using hourlet::test::QuirkDavServer;
    QuirkDavServer server;
    offer(server.quirks);
    if (!server.start())
        qFatal("the scripted server did not start");
    WebDavDatabase::forgetCheckedServers();
    const QString container = QStringLiteral("/dav/") + ScheduleSyncEngine::containerIdentifier + u'/';
    const QString zonePath = container + ScheduleSyncEngine::scheduleZoneID().zoneName + u'/';
    server.makeFolder(container);
    server.makeFolder(zonePath);
    auto databaseFor = [&] {
        auto client = std::make_shared<WebDavClient>(WebDavClient::Credentials{});
        const WebDavEndpoint endpoint{davChildUrl(server.baseUrl(), ScheduleSyncEngine::containerIdentifier, true),
                                      client};
        return std::make_shared<WebDavDatabase>([endpoint]() -> QCoro::Task<WebDavEndpoint> { co_return endpoint; });
    };
    QList<Record> records;
    for (int i = 0; i < blockCount; ++i) {
        Record record(QStringLiteral("TimeBlock"),
                      RecordID{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), ScheduleSyncEngine::scheduleZoneID()});
        record.setText(QStringLiteral("taskID"), QStringLiteral("TASK-%1").arg(i));
        record.setDouble(QStringLiteral("startTime"), 1772438400.0 + 900 * i);
        record.setDouble(QStringLiteral("duration"), 1800);
        records << record;
    }
    auto device = databaseFor();
    auto other = databaseFor();
    records = hourlet::test::waitFor(other->modifyRecords(records, {}), 600000).savedRecords;
    if (records.size() != blockCount)
        qFatal("the scripted server stored %lld of %d records", qlonglong(records.size()), blockCount);
    hourlet::test::waitFor(device->checkServer(), 600000);
    QByteArray token;
    auto fetch = [&] {
        qsizetype changed = 0;
        for (bool more = true; more;) {
            const ZoneChanges changes = hourlet::test::waitFor(
                device->fetchZoneChanges(ScheduleSyncEngine::scheduleZoneID(), token), 600000);
            token = changes.changeToken;
            more = changes.moreComing;
            changed += changes.modifications.size() + changes.deletions.size();
        }
        return changed;
    };
    fetch();
    server.resetCounters();
    Cost idle;
    fetch();
    std::printf("  %-28s idle fetch: %s\n", label, qPrintable(idle.report()));
    Record changed = records.first();
    changed.setDouble(QStringLiteral("duration"), 2700);
    if (hourlet::test::waitFor(other->modifyRecords({changed}, {}), 600000).savedRecords.size() != 1)
        qFatal("the change was not stored");
    Cost one;
    const qsizetype seen = fetch();
    std::printf("  %-28s one change fetched (%lld seen): %s\n", label, qlonglong(seen), qPrintable(one.report()));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int blockCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QLoggingCategory::setFilterRules(QStringLiteral("com.dayslab.*=false"));

    for (const QString& fileETag : {QStringLiteral("Digest"), QStringLiteral("Digest MTime Size")}) {
        std::vector<double> sends, fetches, backendFetches, bareSends, requestsPerBlock;
        for (int i = 0; i < rounds; ++i) {
            std::printf("Apache, FileETag %s, round %d:\n", qPrintable(fileETag), i + 1);
            const Round round = runRound(blockCount, fileETag);
            sends.push_back(round.send);
            fetches.push_back(round.fetch);
            backendFetches.push_back(round.fetchRecordsOnly);
            bareSends.push_back(round.bareSend);
            requestsPerBlock.push_back(double(round.sendRequests) / blockCount);
            std::printf("  first full sync %.3f s (%.3f requests per block; a bare client's same PUTs %.3f s), "
                        "fresh second device fetch %.3f s (backend alone %.3f s)\n",
                        round.send, double(round.sendRequests) / blockCount, round.bareSend, round.fetch,
                        round.fetchRecordsOnly);
        }
        std::printf("%d blocks to Apache (FileETag %s) on 127.0.0.1, median of %d rounds: first full sync "
                    "%.3f s (%.2f ms per block, %.3f requests per block) beside a bare client's same PUTs %.3f s; "
                    "second device fetch %.3f s (backend alone %.3f s)\n",
                    blockCount, qPrintable(fileETag), rounds, median(sends), 1000.0 * median(sends) / blockCount,
                    median(requestsPerBlock), median(bareSends), median(fetches), median(backendFetches));
    }

    using Quirks = hourlet::test::QuirkDavServer::Quirks;
    std::printf("Scripted server on 127.0.0.1, %d records:\n", blockCount);
    idleOnScriptedServer(blockCount, "nothing (full listing)", [](Quirks&) {});
    idleOnScriptedServer(blockCount, "sync-collection REPORT", [](Quirks& quirks) { quirks.syncCollection = true; });
    idleOnScriptedServer(blockCount, "getctag", [](Quirks& quirks) { quirks.ctag = true; });
    idleOnScriptedServer(blockCount, "folder ETag", [](Quirks& quirks) {
        quirks.folderEtag = Quirks::FolderEtag::followsMembers;
    });
    idleOnScriptedServer(blockCount, "folder ETag, not faithful", [](Quirks& quirks) {
        quirks.folderEtag = Quirks::FolderEtag::ignoresReplacedMembers;
    });
    return 0;
}
