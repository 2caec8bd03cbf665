// Times the schedule store against bare SQLite doing the same reads and writes:
//   1. loading one day from a database of 100,000 blocks over 2,000 days;
//   2. the orphan sweep over 100,000 time blocks, with 5,000 candidates dropped and 5,000
//      made on every run.
// Run by hand: build/bench/bench_store [iterations of the day load [load]]; "load" skips the sweep.

#include "TestSupport.h"

#include "store/ScheduleStore.h"
#include "store/TimeBlockOrphanCandidate.h"

#include <QCoreApplication>
#include <QDate>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

using hourlet::store::ScheduleStore;
using hourlet::store::StandaloneBlock;
using hourlet::store::TimeBlock;

namespace {

// With 50 blocks a day, 2,000 days give the 100,000 rows of the day-load fixture. Day loads pick
// their day modulo this count.
constexpr int dayCount = 2000;
constexpr int blocksPerDay = 50; // 30 time blocks and 20 standalone blocks
// The other 20 of each day's 50 are standalone blocks, passed to fill as blocksPerDay -
// timeBlocksPerDay.
constexpr int timeBlocksPerDay = 30;
// The sweep fixture fills 2,000 days of 50 time blocks each and no standalone blocks. Its tasks
// are then exactly task-0 to task-99999, the names validTasks counts over.
constexpr int orphanTimeBlocks = 100000;
// This is the width of the window of tasks left out of each valid set. Every timed sweep must
// report exactly this many orphans, or it throws.
constexpr int missingPerSweep = 5000;

const QDate firstDay(2020, 1, 1);

QString dayKey(int day)
{
    // The key is formatted with the store's own date formatter, so the rows written here match the
    // keys the store and the bare queries filter by.
    return ScheduleStore::dateFormatter().string(firstDay.addDays(day));
}

double secondsOf(const std::function<void()>& body)
{
    // The clock is steady_clock, so a change to the wall clock during a run cannot stretch or
    // shrink a measurement.
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of several rounds that take turns among the bodies: the least disturbed run of each
// on a busy machine.
QList<double> bestOf(const QList<std::function<void()>>& bodies)
{
    constexpr int rounds = 7;
    // Each slot starts at 1e300, so the first round's time always replaces it.
    QList<double> best(bodies.size(), 1e300);
    // Within each round every body runs once, in list order. A slow spell on the machine then
    // touches all bodies instead of all runs of one.
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < bodies.size(); ++i)
            best[i] = std::min(best[i], secondsOf(bodies[i]));
    }
    return best;
}

std::pair<double, double> bestOf(const std::function<void()>& first, const std::function<void()>& second)
{
    const QList<double> best = bestOf({first, second});
    return {best[0], best[1]};
}

void report(const char* what, double store, double bare)
{
    // Seconds are printed as microseconds, and a ratio above 1 means the store is slower. For
    // example, store 30e-6 and bare 20e-6 print 30.0, 20.0 and ratio 1.50.
    std::printf("%-44s store %10.1f us   bare SQLite %10.1f us   ratio %.2f\n", what, store * 1e6, bare * 1e6, store / bare);
}

// ---- Bare SQLite -----------------------------------------------------------------------------

class Sqlite {
public:
    explicit Sqlite(const QString& path)
    {
        // The file is opened read-write without SQLITE_OPEN_CREATE, so it must already exist. The
        // tables come from the store that created it.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open database");
        // While the store's own connections hold a lock on the same file, bare statements wait up
        // to 5,000 ms instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Sqlite() { sqlite3_close_v2(m_db); }
    sqlite3* handle() const { return m_db; }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

private:
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    sqlite3_stmt* operator*() const { return m_statement; }
    void bindText(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning. The copy is needed
        // because utf8 is destroyed when bindText returns.
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    QString text(int column) const
    {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of
        // the UTF-8 text just fetched.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
    void run()
    {
        // This is only for statements that return no rows: a row counts as failure here.
        if (sqlite3_step(m_statement) != SQLITE_DONE)
            throw std::runtime_error("statement failed");
        // The reset lets the same prepared statement be bound and run again for the next row. Its
        // bindings stay until they are rebound.
        sqlite3_reset(m_statement);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Columns in table order: id, taskUUID, date, startTime, duration, createdAt, updatedAt, colorIndex.
QList<TimeBlock> bareTimeBlocks(Statement& query)
{
    QList<TimeBlock> blocks;
    // Stepping stops at the first result that is not a row, so an error ends the list early
    // without being reported.
    while (sqlite3_step(*query) == SQLITE_ROW) {
        sqlite3_stmt* s = *query;
        // colorIndex starts empty and is set only when column 7 is not NULL.
        TimeBlock b{query.text(0), query.text(1), query.text(2), sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
                    std::nullopt, sqlite3_column_double(s, 5), sqlite3_column_double(s, 6)};
        if (sqlite3_column_type(s, 7) != SQLITE_NULL)
            b.colorIndex = sqlite3_column_int64(s, 7);
        blocks.append(std::move(b));
    }
    return blocks;
}

// Columns in table order: id, title, date, startTime, duration, colorIndex, createdAt, updatedAt.
QList<StandaloneBlock> bareStandaloneBlocks(Statement& query)
{
    QList<StandaloneBlock> blocks;
    while (sqlite3_step(*query) == SQLITE_ROW) {
        sqlite3_stmt* s = *query;
        // colorIndex is read straight as an integer here, so a NULL would come back as 0.
        blocks.append({query.text(0), query.text(1), query.text(2), sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
                       sqlite3_column_int64(s, 5), sqlite3_column_double(s, 6), sqlite3_column_double(s, 7)});
    }
    return blocks;
}

qsizetype bareLoadDay(Sqlite& db, const QString& key)
{
    // Both selects run in one deferred transaction, so they read the same snapshot. The statements
    // are prepared on every call, so preparation is part of the measured time.
    db.exec("BEGIN DEFERRED");
    Statement timeQuery(db.handle(), "SELECT * FROM timeBlock WHERE date = ? ORDER BY startTime");
    timeQuery.bindText(1, key);
    const QList<TimeBlock> timeBlocks = bareTimeBlocks(timeQuery);
    Statement standaloneQuery(db.handle(), "SELECT * FROM standaloneBlock WHERE date = ? ORDER BY startTime");
    standaloneQuery.bindText(1, key);
    const QList<StandaloneBlock> standaloneBlocks = bareStandaloneBlocks(standaloneQuery);
    db.exec("COMMIT");
    // The total is compared with the store's count in benchDayLoad.
    return timeBlocks.size() + standaloneBlocks.size();
}

qsizetype bareSweep(Sqlite& db, const QSet<QString>& valid, double now, double grace)
{
    // IMMEDIATE takes the write lock before the first read, because the same transaction later
    // deletes and inserts candidates.
    db.exec("BEGIN IMMEDIATE");
    Statement all(db.handle(), "SELECT * FROM timeBlock");
    QList<TimeBlock> missing;
    QSet<QString> missingIDs;
    // A block is missing when its task is not in the valid set.
    for (TimeBlock& b : bareTimeBlocks(all)) {
        if (!valid.contains(b.taskUUID)) {
            missingIDs.insert(b.id);
            missing.append(std::move(b));
        }
    }
    Statement candidates(db.handle(), "SELECT * FROM timeBlockOrphanCandidate");
    QList<QPair<QString, double>> rows;
    while (sqlite3_step(*candidates) == SQLITE_ROW)
        rows.append({candidates.text(0), sqlite3_column_double(*candidates, 1)});
    QHash<QString, double> first;
    for (const auto& [id, at] : rows)
        first.insert(id, at);
    Statement remove(db.handle(), "DELETE FROM timeBlockOrphanCandidate WHERE blockID = ?");
    // Candidates whose block is not missing now are deleted from the table and from the map. These
    // are blocks whose task is valid again and blocks no longer present.
    for (const auto& [id, at] : rows) {
        if (missingIDs.contains(id))
            continue;
        remove.bindText(1, id);
        remove.run();
        first.remove(id);
    }
    Statement insert(db.handle(), "INSERT INTO timeBlockOrphanCandidate (blockID, firstMissingAt) VALUES (?, ?)");
    // A missing block gets a candidate stamped with now only if it has none yet. An existing
    // candidate keeps its earlier time.
    for (const TimeBlock& b : std::as_const(missing)) {
        if (first.contains(b.id))
            continue;
        insert.bindText(1, b.id);
        sqlite3_bind_double(*insert, 2, now);
        insert.run();
        first.insert(b.id, now);
    }
    qsizetype orphaned = 0;
    for (const TimeBlock& b : std::as_const(missing))
        orphaned += first.value(b.id) <= now - grace;
    db.exec("COMMIT");
    return orphaned;
}

// ---- Fixtures --------------------------------------------------------------------------------

void fill(Sqlite& db, int days, int timePerDay, int standalonePerDay)
{
    // All rows go in under a single transaction, so the fixture costs one commit instead of one
    // per row.
    db.exec("BEGIN IMMEDIATE");
    Statement time(db.handle(), "INSERT INTO timeBlock (id, taskUUID, date, startTime, duration, colorIndex, createdAt, updatedAt) "
                                "VALUES (?, ?, ?, ?, 30, NULL, 1.5, 2.5)");
    Statement standalone(db.handle(), "INSERT INTO standaloneBlock (id, title, date, startTime, duration, colorIndex, createdAt, updatedAt) "
                                      "VALUES (?, 'Block', ?, ?, 30, 3, 1.5, 2.5)");
    // n runs across both kinds and all days, so every id is unique. For example, n = 42 gives
    // T00000042 and task-42. With standalone blocks present, task numbers skip the standalone
    // slots.
    int n = 0;
    for (int day = 0; day < days; ++day) {
        const QString key = dayKey(day);
        for (int i = 0; i < timePerDay; ++i, ++n) {
            time.bindText(1, QStringLiteral("T%1").arg(n, 8, 10, QChar(u'0')));
            time.bindText(2, QStringLiteral("task-%1").arg(n));
            time.bindText(3, key);
            // Start times are minutes within a day: i = 29 gives 1073.
            sqlite3_bind_int64(*time, 4, (i * 37) % 1440);
            time.run();
        }
        for (int i = 0; i < standalonePerDay; ++i, ++n) {
            standalone.bindText(1, QStringLiteral("S%1").arg(n, 8, 10, QChar(u'0')));
            standalone.bindText(2, key);
            sqlite3_bind_int64(*standalone, 3, (i * 53) % 1440);
            standalone.run();
        }
    }
    db.exec("COMMIT");
}

// Every task but those of blocks [from, from + missingPerSweep).
QSet<QString> validTasks(int from)
{
    QSet<QString> valid;
    // from = 0 leaves out task-0 to task-4999, and from = 5000 leaves out task-5000 to task-9999.
    valid.reserve(orphanTimeBlocks);
    for (int n = 0; n < orphanTimeBlocks; ++n)
        if (n < from || n >= from + missingPerSweep)
            valid.insert(QStringLiteral("task-%1").arg(n));
    return valid;
}

void benchDayLoad(int iterations)
{
    ScheduleStore store(false);
    // The bare connection opens the very file the store uses, so both sides read identical rows.
    Sqlite bare(store.dbPool().path());
    fill(bare, dayCount, timeBlocksPerDay, blocksPerDay - timeBlocksPerDay);

    QList<QDateTime> days;
    for (int i = 0; i < iterations; ++i)
        days.append(QDateTime(firstDay.addDays((i * 7919) % dayCount), QTime(12, 0)));

    // One coroutine awaits every load, so the event loop is entered once, not per load.
    auto loadAll = [&]() -> QCoro::Task<qsizetype> {
        qsizetype loaded = 0;
        for (const QDateTime& day : std::as_const(days)) {
            QCoro::Task<void> load = store.loadBlocks(day);
            co_await std::move(load);
            // The sizes are read from the store after each load completes, and summed for the
            // check below.
            loaded += store.timeBlocks().size() + store.standaloneBlocks().size();
        }
        co_return loaded;
    };
    auto bareLoadAll = [&] {
        qsizetype loaded = 0;
        for (const QDateTime& day : std::as_const(days))
            loaded += bareLoadDay(bare, ScheduleStore::dateFormatter().string(day));
        return loaded;
    };
    // Before any timing, the store and bare SQLite must agree, and both must give 50 blocks per
    // load. Otherwise the run throws.
    if (hourlet::test::waitFor(loadAll()) != bareLoadAll() || bareLoadAll() != qsizetype(iterations) * blocksPerDay)
        throw std::runtime_error("the store and bare SQLite read different rows");

    // Where the time of a load goes: the trip to a reader thread and back, and the reads.
    auto emptyReads = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < iterations; ++i) {
            // The read does no work, so its time is only the trip to a reader thread and back.
            QCoro::Task<int> read = store.dbPool().asyncRead([](hourlet::platform::db::Connection&) { return 0; });
            co_await std::move(read);
        }
    };
    auto syncReads = [&] {
        for (const QDateTime& day : std::as_const(days)) {
            const QString key = ScheduleStore::dateFormatter().string(day);
            // These are the store's own queries and row mapping, run synchronously. Dividing by
            // the bare time shows the cost of the mapping layer without the thread trip.
            store.dbPool().read([&](hourlet::platform::db::Connection& c) {
                const QString clause = QStringLiteral("WHERE date = ? ORDER BY startTime");
                return hourlet::platform::db::fetchAll<TimeBlock>(c, clause, {key}).size()
                       + hourlet::platform::db::fetchAll<StandaloneBlock>(c, clause, {key}).size();
            });
        }
    };
    const QList<double> best = bestOf({[&] { hourlet::test::waitFor(loadAll()); }, bareLoadAll,
                                       [&] { hourlet::test::waitFor(emptyReads()); }, syncReads});
    // The best totals are divided by iterations to give the time of one load.
    report("load one day (50 of 100,000 blocks)", best[0] / iterations, best[1] / iterations);
    std::printf("  of it: empty asynchronous read %.1f us; the same reads on the main thread %.1f us (ratio %.2f)\n",
                best[2] / iterations * 1e6, best[3] / iterations * 1e6, best[3] / best[1]);
}

void benchOrphanSweep()
{
    // The store and the bare connection share one file here too. Store sweeps and bare sweeps
    // therefore change each other's candidate table.
    ScheduleStore store(true);
    Sqlite bare(store.dbPool().path());
    fill(bare, orphanTimeBlocks / 50, 50, 0);
    const QSet<QString> first = validTasks(0), second = validTasks(missingPerSweep);
    // This untimed sweep, with grace 3600, leaves candidates for blocks 5000 to 9999. The first
    // timed store sweep then starts from a full table.
    store.detectOrphanedTimeBlocks(second, 0, 3600);

    // Each sweep finds the other's candidates: it deletes 5,000 and inserts 5,000.
    double now = 0;
    // bestOf runs the store body before the bare one in each round, so the state alternates. The
    // store sweep, with first, deletes the 5,000 candidates for 5000 to 9999 and inserts 0 to
    // 4999. The bare sweep, with second, reverses that. now grows by 1000 on each call, and grace
    // 0 makes every missing block count.
    const auto [storeTime, bareTime] = bestOf(
        [&] {
            if (store.detectOrphanedTimeBlocks(first, now += 1000, 0).size() != missingPerSweep)
                throw std::runtime_error("the store's sweep found the wrong blocks");
        },
        [&] {
            if (bareSweep(bare, second, now += 1000, 0) != missingPerSweep)
                throw std::runtime_error("the bare sweep found the wrong blocks");
        });
    report("orphan sweep over 100,000 time blocks", storeTime, bareTime);

    // Where the time of a sweep goes: reading and mapping every row.
    const auto [mapped, bareRead] = bestOf(
        [&] {
            // This reads and maps all 100,000 rows through the store's connection.
            store.dbPool().read([](hourlet::platform::db::Connection& c) { return hourlet::platform::db::fetchAll<TimeBlock>(c); });
        },
        [&] {
            bare.exec("BEGIN");
            Statement all(bare.handle(), "SELECT * FROM timeBlock");
            bareTimeBlocks(all);
            bare.exec("COMMIT");
        });
    report("  of it: read all 100,000 time blocks", mapped, bareRead);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // Before any store exists, XDG_DATA_HOME points at a fresh temporary directory. The store's
    // database is therefore made under it rather than among the user's data.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // Without an argument, the day load runs 2,000 times.
    const int loads = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    try {
        benchDayLoad(loads);
        // The sweep is skipped only when the second argument is exactly "load".
        if (argc <= 2 || qstrcmp(argv[2], "load") != 0)
            benchOrphanSweep();
    } catch (const std::exception& e) {
        // Any exception from the fixtures, the agreement checks or SQLite ends the run with status
        // 1.
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
