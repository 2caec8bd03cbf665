#include "platform/db/DatabasePool.h"

#include <QMutex>
#include <QThreadPool>

#include <SQLiteCpp/Statement.h>

#include <vector>

namespace hourlet::platform::db {

namespace {

std::unique_ptr<Connection> openConnection(const QString& path, bool readOnly, bool create, int busyTimeoutMs)
{
    int flags = readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLite::OPEN_CREATE;
    flags |= SQLite::OPEN_NOMUTEX;
    auto connection = std::make_unique<Connection>(path.toStdString(), flags, busyTimeoutMs);
    // Reading the schema is the first thing that touches the file's contents, so a file that
    // is not a database fails here rather than at the first query.
    connection->exec("SELECT count(*) FROM sqlite_master");
    return connection;
}

} // namespace

class DatabasePool::Readers {
public:
    QString path;
    Configuration configuration;
    QMutex mutex;
    std::vector<std::unique_ptr<Connection>> idle;
    std::function<void()> interceptor;
};

DatabasePool::DatabasePool(const QString& path, Configuration configuration)
    : m_readers(std::make_shared<Readers>())
{
    m_readers->path = path;
    m_readers->configuration = configuration;
    try {
        m_main = openConnection(path, configuration.readOnly, true, configuration.busyTimeoutMs);
        if (!configuration.readOnly) {
            SQLite::Statement mode(*m_main, "PRAGMA journal_mode = WAL");
            if (!mode.executeStep() || QString::fromStdString(mode.getColumn(0).getString()).toLower() != u"wal")
                throw DatabaseError(QStringLiteral("The database could not be switched to write-ahead logging: %1").arg(path));
            // With a write-ahead log this keeps the file consistent on power loss while a commit
            // no longer waits for the disk; the last commits before a crash may be lost.
            m_main->exec("PRAGMA synchronous = NORMAL");
        }
    } catch (const SQLite::Exception& e) {
        throw DatabaseError::from(e);
    }
}

DatabasePool::~DatabasePool() = default;

QString DatabasePool::path() const
{
    return m_readers->path;
}

bool DatabasePool::isReadOnly() const
{
    return m_readers->configuration.readOnly;
}

void DatabasePool::setAsyncReadInterceptor(std::function<void()> interceptor)
{
    QMutexLocker lock(&m_readers->mutex);
    m_readers->interceptor = std::move(interceptor);
}

Connection& DatabasePool::mainConnection()
{
    return *m_main;
}

void DatabasePool::rollback(Connection& connection) noexcept
{
    try {
        connection.exec("ROLLBACK");
    } catch (...) {
        // The transaction may already have been rolled back by SQLite itself.
    }
}

DatabasePool::Lease DatabasePool::acquire(const std::shared_ptr<Readers>& readers)
{
    {
        QMutexLocker lock(&readers->mutex);
        if (!readers->idle.empty()) {
            Connection* c = readers->idle.back().release();
            readers->idle.pop_back();
            return Lease{readers, c};
        }
    }
    auto connection = openConnection(readers->path, true, false, readers->configuration.busyTimeoutMs);
    return Lease{readers, connection.release()};
}

DatabasePool::Lease::~Lease()
{
    if (!connection)
        return;
    QMutexLocker lock(&readers->mutex);
    readers->idle.emplace_back(connection);
}

void DatabasePool::intercept(const std::shared_ptr<Readers>& readers)
{
    std::function<void()> interceptor;
    {
        QMutexLocker lock(&readers->mutex);
        interceptor = readers->interceptor;
    }
    if (interceptor)
        interceptor();
}

QObject* DatabasePool::resumeContext()
{
    thread_local QObject context;
    return &context;
}

QThreadPool* DatabasePool::readerThreadPool()
{
    // One process-wide pool: a read in flight may outlive the DatabasePool that started it,
    // and its connections go with the last read that holds them.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

} // namespace hourlet::platform::db
