// Reading a large Things 3 database in the tests' schema (20,000 open and 5,000 closed to-dos with
// notes, checklists and tags, 400 projects with headings, 30 areas, 50 tags), with Things 3
// running beside it:
// a refresh() through the provider (four reads off the main thread plus the mapping) when
// nothing changed and when one to-do changed, next to the bare SQLite time of the same four
// statements in the same run; the longest gap of the main thread during each refresh, measured
// by a 1 ms timer on it; and TaskCategory::group() on the result.
//
// The two sides: the bare side runs the reader's four SQL texts on one read-only connection
// opened with the reader's flags and kept open between runs, each statement in its own
// BEGIN DEFERRED/COMMIT, prepared, bound (20,000 identifiers, without copies), stepped to the
// end with every value of every row read by its storage class (text pointer and length,
// integer, real), and finalized; the identifiers for the last statement are collected from the
// first. refresh() does the same four reads on the pool's reader threads, plus turning the rows
// into tasks, the tags into lists, comparing the lists with those on show, grouping
// a changed list ahead for the task list, the hops between threads and the storing of the lists.
//
// It also groups a copy of the list that was not grouped ahead, once as it is and once with every
// title new, and reports the start (the first read) of the provider: its longest main-thread gap
// and the memory it adds, beside the size of the file. `open to-dos` scales the whole library
// (200000 for the largest libraries).
//
// Run by hand: build/bench/bench_things3 [rounds [open to-dos]]

#include "BenchReport.h"
#include "LargeThingsDatabase.h"
#include "TestSupport.h"
#include "sources/Things3Database.h"
#include "sources/TaskCategory.h"
#include "sources/Things3Provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using hourlet::bench::LargeThingsDatabase;
using hourlet::sources::Things3Database;
using hourlet::sources::Things3Provider;

namespace {

// Steps through every row and reads every value as the reader must: its storage class, then
// the text (pointer and length), the integer or the real number. The task identifiers are kept
// for the task-tags statement.
qint64 stepAll(sqlite3_stmt* statement, QList<QByteArray>* uuids)
{
    qint64 touched = 0;
    const int columns = sqlite3_column_count(statement);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        if (uuids)
            uuids->append(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                     sqlite3_column_bytes(statement, 0)));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_TEXT:
                touched += sqlite3_column_text(statement, c)[0];
                touched += sqlite3_column_bytes(statement, c);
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
    if (stepped != SQLITE_DONE)
        std::fprintf(stderr, "bare statement failed: %s (%d)\n", sqlite3_errmsg(sqlite3_db_handle(statement)),
                     sqlite3_extended_errcode(sqlite3_db_handle(statement)));
    return touched;
}

// The time of each of the four statements in the last bare run.
double bareStatementMs[4] = {};

// The same four statements on one read-only connection opened as the reader opens its own (and,
// like the reader's, kept open from one run to the next), each in its own read transaction,
// prepared, bound (the task identifiers without copies), stepped to the end and finalized.
double bareSqliteMs(sqlite3* db)
{
    QElapsedTimer timer;
    timer.start();
    qint64 touched = 0;
    QList<QByteArray> uuids;
    int statementIndex = 0;
    auto run = [&](const QByteArray& sql, QList<QByteArray>* collect, const QList<QByteArray>* bind) {
        QElapsedTimer statementTimer;
        statementTimer.start();
        sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "bare statement failed: %s\n", sqlite3_errmsg(db));
        if (bind) {
            for (int i = 0; i < bind->size(); ++i)
                sqlite3_bind_text(statement, i + 1, bind->at(i).constData(), int(bind->at(i).size()), SQLITE_STATIC);
        }
        touched += stepAll(statement, collect);
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        bareStatementMs[statementIndex++] = double(statementTimer.nsecsElapsed()) / 1e6;
    };
    run(Things3Database::tasksQuery, &uuids, nullptr);
    run(Things3Database::projectsQuery, nullptr, nullptr);
    run(Things3Database::tagsQuery, nullptr, nullptr);
    run(Things3Database::taskTagsQuery(uuids.size()).toUtf8(), nullptr, &uuids);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (touched == 42)
        std::printf(" ");
    return ms;
}

// The reader's four reads one by one, each awaited on its own, as refresh() runs them: the
// statement, the decoding of its rows (into tasks, for the tasks read) and the hops between threads.
void readerFetchMs(const Things3Database& database, double (&ms)[4])
{
    QElapsedTimer timer;
    timer.start();
    const QList<hourlet::sources::TaskItem> rows = hourlet::test::waitFor(database.fetchTaskItems(), 120000);
    ms[0] = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    hourlet::test::waitFor(database.fetchProjects(), 120000);
    ms[1] = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    hourlet::test::waitFor(database.fetchTags(), 120000);
    ms[2] = double(timer.nsecsElapsed()) / 1e6;
    QStringList uuids;
    for (const auto& row : rows)
        uuids << row.id;
    timer.restart();
    hourlet::test::waitFor(database.fetchTagsOfTasks(uuids), 120000);
    ms[3] = double(timer.nsecsElapsed()) / 1e6;
}

struct RefreshFigures {
    double ms;
    double longestGapMs;
};

// Notes the longest gap between the ticks of a 1 ms timer on the main thread while it lives.
class GapProbe {
public:
    GapProbe()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(1);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_ticks.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_ticks.start();
        m_probe.start();
    }
    double longestMs()
    {
        m_longestNs = std::max(m_longestNs, m_ticks.nsecsElapsed() - m_lastNs);
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_probe;
    QElapsedTimer m_ticks;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

RefreshFigures providerRefresh(Things3Provider& provider)
{
    GapProbe probe;
    QElapsedTimer timer;
    timer.start();
    hourlet::test::waitFor(provider.refresh(), 120000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Whatever the refresh left to the event loop (the freeing of the old lists is posted).
    QCoreApplication::processEvents();
    return {ms, probe.longestMs()};
}

using Groups = hourlet::sources::TaskCategory::Groups;

// One grouping as the task list makes it; the previous grouping shown is let go of apart.
double groupMs(const QList<hourlet::sources::TaskItem>& tasks, Groups& made)
{
    QElapsedTimer timer;
    timer.start();
    made = hourlet::sources::TaskCategory::group(tasks, QDateTime::currentDateTime());
    return double(timer.nsecsElapsed()) / 1e6;
}

double releaseMs(Groups& shown, Groups&& made)
{
    QElapsedTimer timer;
    timer.start();
    shown = std::move(made);
    return double(timer.nsecsElapsed()) / 1e6;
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

double fastest(const QList<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

double worst(const QList<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// The process's resident memory now and at its highest, in bytes.
struct Resident {
    qint64 now = 0;
    qint64 peak = 0;
};

Resident resident()
{
    Resident figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            figures.now = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        else if (line.startsWith("VmHWM:"))
            figures.peak = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int taskCount = argc > 2 ? std::max(100, atoi(argv[2])) : 20000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.sqlite"));

    QElapsedTimer build;
    build.start();
    const LargeThingsDatabase built = LargeThingsDatabase::build(path, taskCount);
    const QStringList& taskUuids = built.openTaskUUIDs;
    std::printf("built %s in %.0f ms; file %.1f MB\n", qPrintable(built.describe()), double(build.elapsed()),
                double(QFileInfo(path).size()) / 1e6);
    std::printf("TZ %s\n", qEnvironmentVariableIsSet("TZ") ? qPrintable(qEnvironmentVariable("TZ")) : "unset");

    // Things 3 running: a writer holds the database open in write-ahead-log mode.
    sqlite3* things = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &things, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(things, "PRAGMA journal_mode = WAL; SELECT count(*) FROM TMTask", nullptr, nullptr, nullptr);

    const Resident beforeStart = resident();
    Things3Provider provider;
    provider.setCustomDatabasePath(path);
    QElapsedTimer startTimer;
    startTimer.start();
    double startGapMs = 0;
    {
        GapProbe probe;
        hourlet::test::waitFor(provider.startObserving(), 600000);
        QCoreApplication::processEvents();
        startGapMs = probe.longestMs();
    }
    const double startMs = double(startTimer.nsecsElapsed()) / 1e6;
    // Refreshes are started by hand below, not by the monitor or the timer.
    provider.stopObserving();
    if (provider.error() || provider.tasks().size() != taskCount) {
        std::printf("unexpected read: %lld tasks\n", static_cast<long long>(provider.tasks().size()));
        return 1;
    }
    const Resident afterStart = resident();
    // The reader's connections are read-only and used by one thread at a time.
    sqlite3* bareDb = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &bareDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bareSqliteMs(bareDb); // warm the page cache

    Groups shown;
    QList<double> bare, same, sameGap, changed, changedGap, bareCpu, sameCpu, changedCpu, groupFirst, groupAgain,
        groupCold, groupNewTitles, releaseShown, idleGap;
    QList<double> bareStatements[4];
    QList<double> readerFetches[4];
    for (int i = 0; i < rounds; ++i) {
        double cpu = processCpuMs();
        bare << bareSqliteMs(bareDb);
        bareCpu << processCpuMs() - cpu;
        for (int s = 0; s < 4; ++s)
            bareStatements[s] << bareStatementMs[s];

        double fetches[4] = {};
        readerFetchMs(*provider.database(), fetches);
        for (int f = 0; f < 4; ++f)
            readerFetches[f] << fetches[f];

        cpu = processCpuMs();
        RefreshFigures figures = providerRefresh(provider);
        sameCpu << processCpuMs() - cpu;
        same << figures.ms;
        sameGap << figures.longestGapMs;

        const QByteArray update = "UPDATE TMTask SET title = 'Changed in round " + QByteArray::number(i)
            + "' WHERE uuid = '" + taskUuids[(i * 7919) % taskCount].toUtf8() + "'";
        if (sqlite3_exec(things, update.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "the change to a to-do failed: %s\n", sqlite3_errmsg(things));
        cpu = processCpuMs();
        figures = providerRefresh(provider);
        changedCpu << processCpuMs() - cpu;
        changed << figures.ms;
        changedGap << figures.longestGapMs;

        Groups made;
        groupFirst << groupMs(provider.tasks(), made);
        releaseShown << releaseMs(shown, std::move(made));
        groupAgain << groupMs(provider.tasks(), made);
        releaseShown << releaseMs(shown, std::move(made));
        // A list the provider did not group ahead of time (a copy made apart from it).
        QList<hourlet::sources::TaskItem> apart = provider.tasks();
        apart.detach();
        for (int again = 0; again < 3; ++again) {
            groupCold << groupMs(apart, made);
            made = {};
        }
        // The same list with every title new: each title's sort key is made during the grouping.
        for (qsizetype t = 0; t < apart.size(); ++t)
            apart[t].title += QStringLiteral(" (round %1)").arg(i);
        groupNewTitles << groupMs(apart, made);
        made = {};

        // The same probe with the main thread idle: what the machine's load alone gives.
        GapProbe idle;
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
        idleGap << idle.longestMs();
    }
    // The machine may be busy with other work: the fastest round shows the cost itself, the
    // median what a user sees.
    std::printf("%d rounds                                  fastest    median     worst\n", rounds);
    std::printf("bare SQLite, four statements:             %8.1f  %8.1f  %8.1f ms\n", fastest(bare), median(bare),
                worst(bare));
    std::printf("  of which tasks %.1f, projects %.1f, tags %.1f, task tags %.1f ms (medians)\n",
                median(bareStatements[0]), median(bareStatements[1]), median(bareStatements[2]),
                median(bareStatements[3]));
    std::printf("  the reader's reads alone: tasks %.1f, projects %.1f, tags %.1f, task tags %.1f ms (medians)\n",
                median(readerFetches[0]), median(readerFetches[1]), median(readerFetches[2]),
                median(readerFetches[3]));
    std::printf("refresh(), nothing changed:               %8.1f  %8.1f  %8.1f ms\n", fastest(same), median(same),
                worst(same));
    std::printf("refresh(), one to-do changed:             %8.1f  %8.1f  %8.1f ms\n", fastest(changed),
                median(changed), worst(changed));
    std::printf("ratio to bare, nothing / one changed:     %8.2f  %8.2f  (fastest, median)\n",
                fastest(same) / fastest(bare), median(same) / median(bare));
    std::printf("                                          %8.2f  %8.2f\n", fastest(changed) / fastest(bare),
                median(changed) / median(bare));
    std::printf("processor time, all threads (medians):    bare %.1f ms, nothing changed %.1f ms (%.2f), "
                "one changed %.1f ms (%.2f)\n",
                median(bareCpu), median(sameCpu), median(sameCpu) / median(bareCpu), median(changedCpu),
                median(changedCpu) / median(bareCpu));
    std::printf("longest main-thread gap, nothing changed: %8.1f  %8.1f  %8.1f ms\n", fastest(sameGap),
                median(sameGap), worst(sameGap));
    std::printf("longest main-thread gap, one changed:     %8.1f  %8.1f  %8.1f ms\n", fastest(changedGap),
                median(changedGap), worst(changedGap));
    std::printf("longest gap, main thread idle (300 ms):   %8.1f  %8.1f  %8.1f ms\n", fastest(idleGap),
                median(idleGap), worst(idleGap));
    std::printf("group() of %lld tasks, after a change:    %8.1f  %8.1f  %8.1f ms\n",
                static_cast<long long>(provider.tasks().size()), fastest(groupFirst), median(groupFirst),
                worst(groupFirst));
    std::printf("group() again, same tasks:                %8.1f  %8.1f  %8.1f ms\n", fastest(groupAgain),
                median(groupAgain), worst(groupAgain));
    std::printf("group() of a list not grouped ahead:      %8.1f  %8.1f  %8.1f ms\n", fastest(groupCold),
                median(groupCold), worst(groupCold));
    std::printf("letting go of the grouping shown before:  %8.1f  %8.1f  %8.1f ms  (the task list's part)\n",
                fastest(releaseShown), median(releaseShown), worst(releaseShown));
    std::printf("group() of a list with all titles new:    %8.1f  %8.1f  %8.1f ms\n", fastest(groupNewTitles),
                median(groupNewTitles), worst(groupNewTitles));

    // Each figure beside its limit. Processor time is the measure for the refresh, since the wall
    // clock grows with whatever else the machine runs.
    const double fileBytes = double(QFileInfo(path).size());
    const Resident atEnd = resident();
    std::printf("\nlimits (load average at the end: %s)\n", qPrintable(loadAverage()));
    std::printf("refresh CPU / bare CPU, nothing changed:  %6.2f  (limit 1.30) %s\n", median(sameCpu) / median(bareCpu),
                verdict(median(sameCpu) / median(bareCpu) <= 1.3));
    std::printf("refresh CPU / bare CPU, one changed:      %6.2f  (limit 1.30) %s\n",
                median(changedCpu) / median(bareCpu), verdict(median(changedCpu) / median(bareCpu) <= 1.3));
    std::printf("group() not grouped ahead, median:        %6.1f ms  (limit 10) %s\n", median(groupCold),
                verdict(median(groupCold) < 10));
    std::printf("group() all titles new, median:           %6.1f ms  (limit 10) %s\n", median(groupNewTitles),
                verdict(median(groupNewTitles) < 10));
    std::printf("longest gap in a changed refresh, median: %6.1f ms  (limit idle %.1f + 4) %s\n", median(changedGap),
                median(idleGap), verdict(median(changedGap) <= median(idleGap) + 4));
    std::printf("longest gap, start and every refresh:     %6.1f ms  (limit 50) %s\n",
                std::max({startGapMs, worst(sameGap), worst(changedGap)}),
                verdict(std::max({startGapMs, worst(sameGap), worst(changedGap)}) <= 50));
    std::printf("start (first read):                       %6.0f ms, longest main-thread gap %.1f ms\n", startMs,
                startGapMs);
    std::printf("memory added by the provider, after start: %5.1f MB = %.2f x the file (%.1f MB) (limit 2.5) %s\n",
                double(afterStart.now - beforeStart.now) / 1e6, double(afterStart.now - beforeStart.now) / fileBytes,
                fileBytes / 1e6, verdict(double(afterStart.now - beforeStart.now) <= 2.5 * fileBytes));
    std::printf("process resident at the end / peak:       %6.1f / %.1f MB = %.2f / %.2f x the file\n",
                double(atEnd.now) / 1e6, double(atEnd.peak) / 1e6, double(atEnd.now) / fileBytes,
                double(atEnd.peak) / fileBytes);
    sqlite3_close(bareDb);
    sqlite3_close(things);
    return 0;
}
