// How soon a Things 3 database that a sync tool brings over shows in the list, and what reading
// it untouched costs, on a database of 20,000 open to-dos (with notes and tags):
//
// - a new copy put in place by rename: the time from the rename until the provider has
//   published the new list, beside its floor in the same run: the half-second debounce plus a
//   bare SQLite read of the same tasks statement from the new file;
// - a refresh() of the database as a sync tool leaves it, with its "-wal" log and without the
//   "-shm" index (each read builds the log's index in its own memory), beside the same
//   refresh() of the same data without a log, and the bare read of the tasks statement;
// - a start against a database that another process holds under an exclusive lock: the
//   longest gap of the main thread while the open waits for the lock, measured by a 1 ms timer.
//
// Run by hand: build/bench/bench_things3_arrival [rounds]

#include "sources/ThingsDatabaseBuilder.cpp" // the test fixture's builder, compiled in

#include "TestSupport.h"
#include "sources/Things3Database.h"
#include "sources/Things3FileMonitor.h"
#include "sources/Things3Provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using hourlet::sources::TaskProvider;
using hourlet::sources::Things3Database;
using hourlet::sources::Things3Provider;
using hourlet::test::ThingsDatabaseBuilder;

namespace {

constexpr int taskCount = 20000;
constexpr int tagCount = 50;

// A database of taskCount open to-dos titled after `version`; with a log, the last 500 of them
// are written after the log stopped being folded into the file, and it is closed leaving it.
void buildDatabase(const QString& path, int version, bool leaveLog)
{
    ThingsDatabaseBuilder b(path);
    QRandomGenerator random(42);
    QStringList tags;
    b.beginBatch();
    for (int i = 0; i < tagCount; ++i)
        tags << b.addTag(QStringLiteral("tag-%1").arg(i));
    const int inFile = leaveLog ? taskCount - 500 : taskCount;
    auto add = [&](int i) {
        const QString task = b.addTask({.title = QStringLiteral("Task %1 of version %2").arg(i).arg(version),
                                        .notes = i % 3 == 0 ? std::optional<QString>(QStringLiteral("Notes ").repeated(20))
                                                            : std::nullopt,
                                        .todayIndex = i});
        if (i % 2 == 0)
            b.linkTag(task, tags[int(random.bounded(tagCount))]);
    };
    for (int i = 0; i < inFile; ++i)
        add(i);
    b.endBatch();
    if (!leaveLog) {
        b.close();
        return;
    }
    b.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    b.beginBatch();
    for (int i = inFile; i < taskCount; ++i)
        add(i);
    b.endBatch();
    b.closeLeavingWal();
    QFile::remove(path + QStringLiteral("-shm"));
}

// The tasks statement read to the end on a fresh read-only connection, as the floor of a read.
double bareTasksReadMs(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, Things3Database::tasksQuery, -1, &statement, nullptr);
    qint64 touched = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        touched += sqlite3_column_bytes(statement, 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (touched == 0)
        std::printf("bare read found nothing\n");
    return ms;
}

// Runs the event loop until done() or the timeout; the longest gap between two ticks of a 1 ms
// timer on the main thread meanwhile.
template<class Done>
double runUntil(Done done, int timeoutMs = 30000)
{
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
    return double(longestNs) / 1e6;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double fastest() const { return *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char* label, const Figures& f)
{
    std::printf("%-52s %8.1f  %8.1f  %8.1f ms\n", label, f.fastest(), f.median(), f.worst());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Things Database.thingsdatabase"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/main.sqlite");
    const QString staging = dir.filePath(QStringLiteral("staging"));
    QDir().mkpath(staging);

    // Two versions, copied into place in turn.
    QStringList versions;
    for (int v = 0; v < 2; ++v) {
        versions << dir.filePath(QStringLiteral("version-%1.sqlite").arg(v));
        buildDatabase(versions.last(), v, false);
    }
    QFile::copy(versions[0], path);

    Figures arrival, arrivalFloor, bare;
    {
        Things3Provider provider;
        provider.setCustomDatabasePath(path);
        hourlet::test::waitFor(provider.startObserving());
        if (provider.tasks().size() != taskCount)
            std::printf("unexpected first read: %lld tasks\n", static_cast<long long>(provider.tasks().size()));
        for (int round = 0; round < rounds; ++round) {
            const QString source = versions[(round + 1) % 2];
            const QString next = staging + QStringLiteral("/main.sqlite");
            QFile::remove(next);
            QFile::copy(source, next);
            const QString expected = QStringLiteral("Task 0 of version %1").arg((round + 1) % 2);
            QElapsedTimer sinceRename;
            sinceRename.start();
            ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData());
            runUntil([&] { return !provider.tasks().isEmpty() && provider.tasks().first().title == expected; });
            arrival.add(double(sinceRename.nsecsElapsed()) / 1e6);
            const double read = bareTasksReadMs(path);
            bare.add(read);
            arrivalFloor.add(hourlet::sources::Things3FileMonitor::debounceIntervalMs + read);
            runUntil([] { return false; }, 300); // quiet between rounds
        }
    }

    // The same data with its last 500 to-dos only in the log, without the "-shm" index; and the
    // same without a log.
    const QString logFolder = dir.filePath(QStringLiteral("log"));
    QDir().mkpath(logFolder);
    const QString withLog = logFolder + QStringLiteral("/main.sqlite");
    buildDatabase(withLog, 0, true);
    Figures refreshWithLog, refreshWithoutLog;
    for (const QString& database : {withLog, path}) {
        Things3Provider provider;
        provider.setCustomDatabasePath(database);
        hourlet::test::waitFor(provider.startObserving());
        provider.stopObserving();
        if (provider.tasks().size() != taskCount)
            std::printf("unexpected read of %s: %lld tasks\n", qPrintable(database),
                        static_cast<long long>(provider.tasks().size()));
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            hourlet::test::waitFor(provider.refresh());
            (database == withLog ? refreshWithLog : refreshWithoutLog).add(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    if (QFileInfo::exists(withLog + QStringLiteral("-shm")))
        std::printf("a -shm file was made beside the log\n");

    // A start against a database that another process holds under an exclusive lock.
    const QString locked = dir.filePath(QStringLiteral("locked.sqlite"));
    {
        SQLite::Database db(locked.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (x)");
    }
    QProcess locker;
    locker.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.readline()\n"),
                  locked});
    locker.waitForReadyRead(10000);
    Figures busyGap, busyStart, idleGap;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        Things3Provider provider;
        provider.setCustomDatabasePath(locked);
        QElapsedTimer timer;
        timer.start();
        bool started = false;
        auto starting = [](Things3Provider& p, bool& done) -> QCoro::Task<> {
            QCoro::Task<> s = p.startObserving(); // named: GCC 12 destroys co_await temporaries twice
            co_await std::move(s);
            done = true;
        }(provider, started);
        busyGap.add(runUntil([&] { return started; }));
        busyStart.add(double(timer.nsecsElapsed()) / 1e6);
        idleGap.add(runUntil([] { return false; }, 300));
    }
    locker.write("\n");
    locker.waitForFinished(5000);

    std::printf("%d rounds, %d open to-dos                       fastest    median     worst\n", rounds, taskCount);
    print("new copy by rename: until the list shows it", arrival);
    print("  floor: 500 ms debounce + bare read of the tasks", arrivalFloor);
    print("  bare SQLite read of the tasks statement", bare);
    print("refresh(), main + log without -shm", refreshWithLog);
    print("refresh(), the same data without a log", refreshWithoutLog);
    print("start against an exclusively locked database", busyStart);
    print("  longest main-thread gap meanwhile", busyGap);
    print("  longest main-thread gap, idle (300 ms)", idleGap);
    return 0;
}
