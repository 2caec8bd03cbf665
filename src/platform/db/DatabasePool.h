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
// thread. In read-only mode no connection can write and the file is never changed.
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

    QString path() const;
    bool isReadOnly() const;

    // One read transaction on the main-thread connection.
    template<class Body>
    auto read(Body&& body) -> std::invoke_result_t<Body, Connection&>
    {
        return inTransaction(mainConnection(), "BEGIN DEFERRED", std::forward<Body>(body));
    }

    // One write transaction; rolled back and rethrown on any exception.
    template<class Body>
    auto write(Body&& body) -> std::invoke_result_t<Body, Connection&>
    {
        if (isReadOnly())
            throw DatabaseError(QStringLiteral("The database is open read-only."));
        return inTransaction(mainConnection(), "BEGIN IMMEDIATE", std::forward<Body>(body));
    }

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

private:
    Connection& mainConnection();
    static void rollback(Connection& connection) noexcept;

    struct Lease {
        std::shared_ptr<Readers> readers;
        Connection* connection;
        ~Lease();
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

    // An object of the calling thread that queued calls reach; the thread must outlive the
    // reads it awaits (the main thread does).
    static QObject* resumeContext();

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
            QObject* context = resumeContext();
            pool->start([this, awaiting, context] {
                outcome = job();
                QMetaObject::invokeMethod(context, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
            });
        }
        Outcome await_resume() { return std::move(outcome); }
    };

    std::shared_ptr<Readers> m_readers;
    std::unique_ptr<Connection> m_main;
};

} // namespace hourlet::platform::db
