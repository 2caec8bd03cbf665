#pragma once

#include "platform/db/DatabaseError.h"

#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <SQLiteCpp/Database.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace hourlet::platform::db {

using Connection = SQLite::Database;

// A pool of SQLite connections on one file: in read-write mode one writer connection used on
// the main thread, in write-ahead-log mode, plus reader connections for reads off the main
// thread. In read-only mode no connection can write, and no file is created, changed or deleted:
// not the database, its "-wal" (even an empty one) or "-shm" file, nor its folder, as long as no program on this machine
// has the database open (a database in write-ahead-log form is then read as immutable, or with
// its "-wal" file and that log's index in memory, so SQLite makes no "-shm" file). A read-only pool
// also follows its path: when the path names another file than before (the database was
// replaced by rename, or deleted and made again), the next read reopens the connections on the
// new file, and a read while no file is there fails.
// In read-write mode a failure of a write, or of the open, that comes from where the file lies
// (no space left on its disk, its folder or the file cannot be written) is a StorageError.
//
// read() and write() run synchronously on the calling (main) thread, each in one transaction;
// asyncRead() runs on a reader connection of a worker thread and resumes the awaiting
// coroutine on the thread that awaits it.
struct PoolConfiguration {
    bool readOnly = false;
    int busyTimeoutMs = 5000;
};

class DatabasePool {
public:
    using Configuration = PoolConfiguration;

    // Opens the file (created when missing unless read-only) and checks that it is a
    // database. Throws DatabaseError.
    explicit DatabasePool(const QString& path, Configuration configuration = Configuration());
    ~DatabasePool();
    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    // Waits until no asynchronous read of any pool runs, at most msecs; true when none does.
    // The coroutines those reads resume still need the awaiting thread's event loop.
    static bool waitForAsyncReads(int msecs);

    QString path() const;
    bool isReadOnly() const;

    // One read transaction on the calling thread: on the writer connection, or in read-only
    // mode on a reader connection.
    template<class Body>
    auto read(Body&& body) -> std::invoke_result_t<Body, Connection&>
    {
        if (isReadOnly()) {
            Lease lease = acquire(m_readers);
            return inTransaction(*lease.connection, "BEGIN DEFERRED", std::forward<Body>(body));
        }
        return inTransaction(mainConnection(), "BEGIN DEFERRED", std::forward<Body>(body));
    }

    // One write transaction; rolled back and rethrown on any exception.
    template<class Body>
    auto write(Body&& body) -> std::invoke_result_t<Body, Connection&>
    {
        if (isReadOnly())
            throw DatabaseError(QStringLiteral("The database is open read-only."));
        try {
            return inTransaction(mainConnection(), "BEGIN IMMEDIATE", std::forward<Body>(body));
        } catch (const DatabaseError& e) {
            throwStorageError(e);
            throw;
        }
    }

    // When a failure of this read-write pool's file comes from where the file lies (no space
    // left on its disk, its folder or the file cannot be written), throws the StorageError that
    // says so; otherwise returns.
    void throwStorageError(const DatabaseError& failure) const;

    // One read transaction on a reader connection off the calling thread. The body must only
    // touch the connection and values it owns. The pool may be released while the read is
    // under way: the reader connections stay alive until the read ends.
    // With GCC 12, name the body and the task before co_await rather than writing
    // `co_await pool.asyncRead([captures] {...})`: GCC 12 destroys temporaries of a co_await
    // expression twice, which frees the captures early.
    template<class Body>
    auto asyncRead(Body body) -> QCoro::Task<std::invoke_result_t<Body, Connection&>>
    {
        return asyncReadOn(m_readers, std::move(body));
    }

    // Tests: a function called on the worker thread before each asynchronous read, so a test
    // can hold one read back and let another finish first.
    void setAsyncReadInterceptor(std::function<void()> interceptor);

    // Runs body inside "begin"/COMMIT on the connection; SQLite errors become DatabaseError.
    template<class Body>
    static auto inTransaction(Connection& connection, const char* begin, Body&& body)
        -> std::invoke_result_t<Body, Connection&>
    {
        using Result = std::invoke_result_t<Body, Connection&>;
        try {
            connection.exec(begin);
        } catch (const SQLite::Exception& e) {
            throw DatabaseError::from(e);
        }
        try {
            if constexpr (std::is_void_v<Result>) {
                body(connection);
                connection.exec("COMMIT");
            } else {
                Result result = body(connection);
                connection.exec("COMMIT");
                return result;
            }
        } catch (const SQLite::Exception& e) {
            rollback(connection);
            throw DatabaseError::from(e);
        } catch (...) {
            rollback(connection);
            throw;
        }
    }

    class Readers; // shared with asynchronous reads in flight
    class ReaderConnection;
    class ResumeTarget;

private:
    Connection& mainConnection();
    static void rollback(Connection& connection) noexcept;

    struct Lease {
        Lease(std::shared_ptr<Readers> readers, ReaderConnection* reader);
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        std::shared_ptr<Readers> readers;
        ReaderConnection* reader;
        Connection* connection;
    };
    static Lease acquire(const std::shared_ptr<Readers>& readers);
    static void intercept(const std::shared_ptr<Readers>& readers);
    static QThreadPool* readerThreadPool();

    template<class Body>
    static auto asyncReadOn(std::shared_ptr<Readers> readers, Body body)
        -> QCoro::Task<std::invoke_result_t<Body, Connection&>>
    {
        using Result = std::invoke_result_t<Body, Connection&>;
        using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
        struct Outcome {
            std::optional<Stored> value;
            std::exception_ptr error;
        };
        auto job = [readers, body = std::move(body)]() mutable {
            Outcome outcome;
            try {
                intercept(readers);
                Lease lease = acquire(readers);
                if constexpr (std::is_void_v<Result>) {
                    inTransaction(*lease.connection, "BEGIN DEFERRED", body);
                    outcome.value = true;
                } else {
                    outcome.value = inTransaction(*lease.connection, "BEGIN DEFERRED", body);
                }
            } catch (const SQLite::Exception& e) {
                outcome.error = std::make_exception_ptr(DatabaseError::from(e));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        };
        OnReaderThread<Outcome, decltype(job)> onReaderThread{std::move(job), readerThreadPool()};
        Outcome outcome = co_await onReaderThread;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*outcome.value);
    }

    // Where a finished read resumes its coroutine: an object of the awaiting thread that queued
    // calls reach. It goes with its thread, also when exit() ends the main thread while a read
    // is still under way; a read that finishes after that resumes nothing.
    static std::shared_ptr<ResumeTarget> resumeTarget();
    static void resume(const std::shared_ptr<ResumeTarget>& target, std::coroutine_handle<> awaiting);

    // Awaiting it runs job on the reader threads and resumes the coroutine on the awaiting
    // thread with job's result. A QFuture and its watcher would do the same at about twice the
    // cost of a one-day read.
    template<class Outcome, class Job>
    struct OnReaderThread {
        Job job;
        QThreadPool* pool;
        Outcome outcome{};

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            pool->start([this, awaiting, target = resumeTarget()] {
                outcome = job();
                resume(target, awaiting);
            });
        }
        Outcome await_resume() { return std::move(outcome); }
    };

    std::shared_ptr<Readers> m_readers;
    std::unique_ptr<Connection> m_main;
};

} // namespace hourlet::platform::db
