#include "platform/db/DatabasePool.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace hourlet::platform::db {

namespace {

// Which file a path names: a file replaced by rename, or deleted and made again, is another
// file under the same name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a read-only open needs to know about the file at a path right now.
struct FileState {
    FileIdentity identity;
    // The database is read as it stands, without locks or a "-wal"/"-shm" file: it is in
    // write-ahead-log form and no writer has it open (a writer in that mode keeps a "-wal" file
    // beside it for as long as it has the database open).
    bool immutable = false;
};

// Bytes 18 and 19 of the header are 2 for a database in write-ahead-log form, 1 otherwise.
bool headerSaysWriteAheadLog(const QByteArray& path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    unsigned char header[20] = {};
    const ssize_t length = ::pread(descriptor, header, sizeof header, 0);
    ::close(descriptor);
    return length == ssize_t(sizeof header) && header[18] == 2 && header[19] == 2;
}

FileState inspect(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw DatabaseError(QStringLiteral("The database file no longer exists: %1").arg(path), SQLITE_CANTOPEN);
        throw DatabaseError(QStringLiteral("The database file cannot be examined: %1: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(error))),
                            SQLITE_CANTOPEN);
    }
    FileState state;
    state.identity = {status.st_dev, status.st_ino};
    struct stat walStatus {};
    const bool walInUse = ::stat((encoded + "-wal").constData(), &walStatus) == 0;
    state.immutable = S_ISREG(status.st_mode) && !walInUse && headerSaysWriteAheadLog(encoded);
    return state;
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

std::unique_ptr<Connection> openConnection(const QString& path, bool readOnly, bool create, int busyTimeoutMs,
                                           bool immutable = false)
{
    int flags = readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLite::OPEN_CREATE;
    flags |= SQLite::OPEN_NOMUTEX;
    std::string name = path.toStdString();
    if (immutable) {
        // A URI, so that the option applies; the path is percent-encoded into it.
        flags |= SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString() + "?immutable=1";
    }
    auto connection = std::make_unique<Connection>(name, flags, busyTimeoutMs);
    // Reading the schema is the first thing that touches the file's contents, so a file that
    // is not a database fails here rather than at the first query.
    connection->exec("SELECT count(*) FROM sqlite_master");
    return connection;
}

} // namespace

class DatabasePool::ReaderConnection {
public:
    std::unique_ptr<Connection> connection;
    FileIdentity file;
    bool immutable = false;
};

class DatabasePool::Readers {
public:
    QString path;
    Configuration configuration;
    QMutex mutex;
    std::vector<std::unique_ptr<ReaderConnection>> idle;
    // The file the read-only pool reads now; connections on any other file are closed.
    FileIdentity file;
    std::function<void()> interceptor;
};

class DatabasePool::ResumeTarget {
public:
    QMutex mutex;
    QObject* object = nullptr; // of the awaiting thread; none once that thread has ended
};

DatabasePool::DatabasePool(const QString& path, Configuration configuration)
    : m_readers(std::make_shared<Readers>())
{
    m_readers->path = path;
    m_readers->configuration = configuration;
    if (configuration.readOnly) {
        // Opens the first reader, which checks that the file is a database.
        Lease first = acquire(m_readers);
        return;
    }
    try {
        m_main = openConnection(path, false, true, configuration.busyTimeoutMs);
        SQLite::Statement mode(*m_main, "PRAGMA journal_mode = WAL");
        if (!mode.executeStep() || QString::fromStdString(mode.getColumn(0).getString()).toLower() != u"wal")
            throw DatabaseError(QStringLiteral("The database could not be switched to write-ahead logging: %1").arg(path));
        // With a write-ahead log this keeps the file consistent on power loss while a commit
        // no longer waits for the disk; the last commits before a crash may be lost.
        m_main->exec("PRAGMA synchronous = NORMAL");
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

DatabasePool::Lease::Lease(std::shared_ptr<Readers> readers, ReaderConnection* reader)
    : readers(std::move(readers)), reader(reader), connection(reader->connection.get())
{
}

DatabasePool::Lease DatabasePool::acquire(const std::shared_ptr<Readers>& readers)
{
    const bool readOnly = readers->configuration.readOnly;
    const int busyTimeoutMs = readers->configuration.busyTimeoutMs;
    if (!readOnly) {
        // The pool's own file, which its writer keeps in write-ahead-log form.
        {
            QMutexLocker lock(&readers->mutex);
            if (!readers->idle.empty()) {
                ReaderConnection* reader = readers->idle.back().release();
                readers->idle.pop_back();
                return Lease(readers, reader);
            }
        }
        try {
            auto reader = std::make_unique<ReaderConnection>();
            reader->connection = openConnection(readers->path, true, false, busyTimeoutMs);
            return Lease(readers, reader.release());
        } catch (const SQLite::Exception& e) {
            throw DatabaseError::from(e);
        }
    }

    // A few tries, in case the file is replaced again while a connection opens.
    for (int attempt = 0;; ++attempt) {
        const FileState state = inspect(readers->path);
        std::vector<std::unique_ptr<ReaderConnection>> closing; // closed outside the lock
        {
            QMutexLocker lock(&readers->mutex);
            if (readers->file != state.identity) {
                readers->file = state.identity;
                closing = std::move(readers->idle);
                readers->idle.clear();
            }
            // Connections that lock are kept while a writer has the database open; once it is
            // gone, reads are immutable and those connections are closed.
            if (!state.immutable && !readers->idle.empty()) {
                ReaderConnection* reader = readers->idle.back().release();
                readers->idle.pop_back();
                return Lease(readers, reader);
            }
            if (state.immutable) {
                for (auto& reader : readers->idle)
                    closing.push_back(std::move(reader));
                readers->idle.clear();
            }
        }
        auto reader = std::make_unique<ReaderConnection>();
        try {
            reader->connection = openConnection(readers->path, true, false, busyTimeoutMs, state.immutable);
        } catch (const SQLite::Exception& e) {
            if (attempt < 2 && identityOf(readers->path) != std::optional<FileIdentity>(state.identity))
                continue;
            throw DatabaseError::from(e);
        }
        if (attempt < 2 && identityOf(readers->path) != std::optional<FileIdentity>(state.identity))
            continue;
        reader->file = state.identity;
        reader->immutable = state.immutable;
        return Lease(readers, reader.release());
    }
}

DatabasePool::Lease::~Lease()
{
    std::unique_ptr<ReaderConnection> owned(reader);
    if (!owned)
        return;
    // An immutable connection may keep pages of the file in memory from one read to the next,
    // trusting that the file does not change; a file that a sync tool rewrites in place would
    // then read as a mix of old and new pages. So it serves one read only.
    if (owned->immutable)
        return;
    QMutexLocker lock(&readers->mutex);
    // A connection on a file the path no longer names is closed (outside the lock).
    if (!readers->configuration.readOnly || owned->file == readers->file)
        readers->idle.push_back(std::move(owned));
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

namespace {

// Ends the main thread's reads before the application object goes, so their connections close
// in order; a read that takes longer than this still resumes nothing once its thread is gone.
constexpr int readsAtQuitWaitMs = 5000;

} // namespace

std::shared_ptr<DatabasePool::ResumeTarget> DatabasePool::resumeTarget()
{
    // One per thread; the object goes when the thread ends (for the main thread: in exit(),
    // after main() returned or exit() was called), and takes with it what was posted to it.
    struct OfThisThread {
        std::shared_ptr<ResumeTarget> target = std::make_shared<ResumeTarget>();
        OfThisThread() { target->object = new QObject; }
        ~OfThisThread()
        {
            QObject* object = nullptr;
            {
                QMutexLocker lock(&target->mutex);
                object = std::exchange(target->object, nullptr);
            }
            delete object;
        }
    };
    thread_local OfThisThread ofThisThread;
    return ofThisThread.target;
}

void DatabasePool::resume(const std::shared_ptr<ResumeTarget>& target, std::coroutine_handle<> awaiting)
{
    // Posted under the lock, so the object cannot go between the check and the post.
    QMutexLocker lock(&target->mutex);
    if (target->object)
        QMetaObject::invokeMethod(target->object, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
}

QThreadPool* DatabasePool::readerThreadPool()
{
    // One process-wide pool: a read in flight may outlive the DatabasePool that started it,
    // and its connections go with the last read that holds them.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        qAddPostRoutine([] { readerThreadPool()->waitForDone(readsAtQuitWaitMs); });
        return p;
    }();
    return pool;
}

} // namespace hourlet::platform::db
