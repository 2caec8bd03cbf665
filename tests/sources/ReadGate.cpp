/*
 * A process-wide gate that stops one SQLite read in mid-transaction. install registers attach for
 * every connection opened afterwards, and attach puts progress on that connection. A ReadGate arms
 * the shared Gate with a file path. The first read of that file on a non-main thread then marks
 * itself held, wakes waitUntilHeld and blocks until release.
 */
#include "ReadGate.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hourlet::test {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    QByteArray path;
    bool held = false;
    bool released = false;
};

Gate& gate()
{
    static Gate g;
    return g;
}

// SQLite's progress handler: called every few steps of a statement on the connection's thread.
int progress(void* context)
{
    Gate& g = gate();
    // Unarmed, the handler returns without taking the lock, so ordinary statements pay only this
    // load.
    if (!g.armed.load(std::memory_order_relaxed))
        return 0;
    auto* db = static_cast<sqlite3*>(context);
    // Reads on the main thread pass, and a hold waits until the read transaction has begun.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()
        || sqlite3_txn_state(db, "main") != SQLITE_TXN_READ)
        return 0;
    const char* file = sqlite3_db_filename(db, "main");
    std::unique_lock lock(g.mutex);
    if (!g.armed || !file || g.path != file)
        return 0;
    // Disarming under the lock lets only the first matching read be held.
    g.armed = false;
    g.held = true;
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.released; });
    return 0;
}

int attach(sqlite3* db, char**, const struct sqlite3_api_routines*)
{
    // A period of 1 runs the handler at almost every step of each statement.
    sqlite3_progress_handler(db, 1, progress, db);
    return SQLITE_OK;
}

} // namespace

void ReadGate::install()
{
    static const bool installed = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach));
        return true;
    }();
    Q_UNUSED(installed);
}

ReadGate::ReadGate(const QString& databasePath)
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.path = QFile::encodeName(databasePath);
    g.held = false;
    g.released = false;
    g.armed = true;
}

ReadGate::~ReadGate()
{
    release();
    gate().armed = false;
}

bool ReadGate::waitUntilHeld(int timeoutMs)
{
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    return g.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g.held; });
}

void ReadGate::release()
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.released = true;
    g.changed.notify_all();
}

} // namespace hourlet::test
