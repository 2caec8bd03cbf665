// Reading a large Things 3 database: one full refresh() through the provider (four reads off
// the main thread plus the mapping) next to the bare SQLite time of the same four statements,
// and the longest stall of the main thread while the provider reads.
//
// Run by hand: build/bench/bench_things3 [rounds]

#include "sources/ThingsDatabaseBuilder.cpp" // the test fixture's builder, compiled in

#include "TestSupport.h"
#include "sources/Things3Database.h"
#include "sources/Things3Provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using hourlet::sources::Things3Database;
using hourlet::sources::Things3Provider;
using hourlet::test::ThingsDatabaseBuilder;

namespace {

constexpr int taskCount = 20000;
constexpr int projectCount = 400;
constexpr int areaCount = 30;
constexpr int tagCount = 50;
constexpr int linkCount = 30000;

QStringList buildDatabase(const QString& path)
{
    ThingsDatabaseBuilder b(path);
    QRandomGenerator random(42);
    b.beginBatch();
    QStringList areas, projects, tags, tasks;
    for (int i = 0; i < areaCount; ++i)
        areas << b.addArea(QStringLiteral("Area %1").arg(i));
    for (int i = 0; i < projectCount; ++i)
        projects << b.addProject(QStringLiteral("Project %1").arg(i), {.area = areas[i % areaCount]});
    for (int i = 0; i < tagCount; ++i)
        tags << b.addTag(QStringLiteral("tag-%1").arg(i), i % 5 == 0 ? std::optional<QString>(QString::number(i)) : std::nullopt);
    const QDate base(2026, 3, 10);
    for (int i = 0; i < taskCount; ++i) {
        hourlet::test::ThingsTaskRow row;
        row.title = QStringLiteral("Task number %1 with a title of ordinary length").arg(i);
        if (i % 3 == 0)
            row.notes = QStringLiteral("Some notes for task %1, a line or two of them.").arg(i);
        if (i % 10 < 7)
            row.project = projects[int(random.bounded(projectCount))];
        else if (i % 10 == 7)
            row.area = areas[int(random.bounded(areaCount))];
        if (i % 4 == 0)
            row.startDate = base.addDays(int(random.bounded(60)) - 20);
        if (i % 6 == 0)
            row.deadline = base.addDays(int(random.bounded(90)) - 30);
        row.start = int(random.bounded(3));
        row.todayIndex = i;
        row.checklistItemsCount = i % 5;
        row.openChecklistItemsCount = i % 3;
        tasks << b.addTask(row);
    }
    for (int i = 0; i < linkCount; ++i)
        b.linkTag(tasks[int(random.bounded(taskCount))], tags[int(random.bounded(tagCount))]);
    b.endBatch();
    b.close();
    return tasks;
}

// Steps through every row and touches every column, as a reader that keeps the values would.
qint64 stepAll(sqlite3_stmt* statement)
{
    qint64 touched = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_TEXT:
                touched += sqlite3_column_bytes(statement, c);
                touched += sqlite3_column_text(statement, c)[0];
                break;
            case SQLITE_INTEGER:
                touched += sqlite3_column_int64(statement, c) & 1;
                break;
            case SQLITE_FLOAT:
                touched += qint64(sqlite3_column_double(statement, c)) & 1;
                break;
            default:
                break;
            }
        }
    }
    return touched;
}

// The same four statements on one read-only connection, in one read transaction each.
double bareSqliteMs(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer timer;
    timer.start();
    qint64 touched = 0;
    QList<QByteArray> uuids;
    auto run = [&](const QByteArray& sql, bool collectUuids, const QList<QByteArray>* bind) {
        sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
        if (bind) {
            for (int i = 0; i < bind->size(); ++i)
                sqlite3_bind_text(statement, i + 1, bind->at(i).constData(), int(bind->at(i).size()), SQLITE_STATIC);
        }
        if (collectUuids) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                uuids << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                for (int c = 1; c < sqlite3_column_count(statement); ++c)
                    touched += sqlite3_column_type(statement, c) == SQLITE_TEXT ? sqlite3_column_bytes(statement, c)
                                                                                : sqlite3_column_int64(statement, c) & 1;
            }
        } else {
            touched += stepAll(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    };
    run(Things3Database::tasksQuery, true, nullptr);
    run(Things3Database::projectsQuery, false, nullptr);
    run(Things3Database::tagsQuery, false, nullptr);
    run(Things3Database::taskTagsQuery(uuids.size()).toUtf8(), false, &uuids);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    if (touched == 42)
        std::printf(" ");
    return ms;
}

struct RefreshFigures {
    double ms;
    double longestStallMs;
};

// One refresh through the provider while a 1 ms main-thread timer notes the longest gap
// between its ticks.
RefreshFigures providerRefresh(Things3Provider& provider)
{
    QElapsedTimer ticks;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = ticks.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTickNs);
        lastTickNs = now;
    });
    ticks.start();
    probe.start();
    QElapsedTimer timer;
    timer.start();
    hourlet::test::waitFor(provider.refresh(), 120000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    probe.stop();
    longestGapNs = std::max(longestGapNs, ticks.nsecsElapsed() - lastTickNs);
    return {ms, double(longestGapNs) / 1e6};
}

// Processor time of the whole process (all threads), in milliseconds: unlike the wall clock
// it does not grow when other programs keep the processors busy.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.sqlite"));

    QElapsedTimer build;
    build.start();
    buildDatabase(path);
    std::printf("built %d open tasks, %d projects, %d areas, %d tags, %d task-tag links in %.0f ms\n", taskCount,
                projectCount, areaCount, tagCount, linkCount, double(build.elapsed()));

    Things3Provider provider;
    provider.setCustomDatabasePath(path);
    hourlet::test::waitFor(provider.startObserving(), 120000);
    if (provider.error() || provider.tasks().size() != taskCount) {
        std::printf("unexpected read: %lld tasks\n", static_cast<long long>(provider.tasks().size()));
        return 1;
    }
    bareSqliteMs(path); // warm the page cache

    QList<double> bare, refresh, stall, bareCpu, refreshCpu;
    for (int i = 0; i < rounds; ++i) {
        double cpu = processCpuMs();
        bare << bareSqliteMs(path);
        bareCpu << processCpuMs() - cpu;
        cpu = processCpuMs();
        const RefreshFigures figures = providerRefresh(provider);
        refreshCpu << processCpuMs() - cpu;
        refresh << figures.ms;
        stall << figures.longestStallMs;
    }
    // The machine may be busy with other work: the fastest round shows the cost itself, the
    // median what a user sees.
    const double bareMin = *std::min_element(bare.begin(), bare.end());
    const double refreshMin = *std::min_element(refresh.begin(), refresh.end());
    std::printf("%d rounds                          fastest    median\n", rounds);
    std::printf("bare SQLite, four statements:     %8.1f  %8.1f ms\n", bareMin, median(bare));
    std::printf("provider refresh(), with mapping: %8.1f  %8.1f ms\n", refreshMin, median(refresh));
    std::printf("ratio refresh / bare:             %8.2f  %8.2f\n", refreshMin / bareMin, median(refresh) / median(bare));
    std::printf("processor time, all threads:  bare %.1f ms, refresh %.1f ms, ratio %.2f (medians)\n",
                median(bareCpu), median(refreshCpu), median(refreshCpu) / median(bareCpu));
    std::printf("longest main-thread stall during refresh: median %.1f ms, worst %.1f ms\n", median(stall),
                *std::max_element(stall.begin(), stall.end()));
    provider.stopObserving();
    return 0;
}
