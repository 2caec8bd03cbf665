#include "platform/db/DatabasePool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// How a read-only connection reads the file.
enum class ReadMode {
    // With SQLite's locks and, in write-ahead-log form, its shared "-shm" index: the way to
    // read a database that a program on this machine has open.
    locking,
    // As it stands, without locks or a "-wal"/"-shm" file: it is in write-ahead-log form and no
    // program has it open or left a log beside it.
    immutable,
    // With its "-wal" file but without locks and with the log's index kept in the connection's
    // own memory (exclusive locking mode): the log is read, and no "-shm" file is made, read or
    // changed. Nobody on this machine has the database open, so a "-shm" beside it can only be a
    // copy from another machine, which must stay as it is, and a missing one must not be made.
    privateLog,
};

// What a read-only open needs to know about the file at a path right now.
struct FileState {
    FileIdentity identity;
    ReadMode mode = ReadMode::locking;
};

// SQLite's locks on a database file lie in the 512 bytes from 2^30; a program with the
// database open holds one there (in write-ahead-log form for as long as it has it open).
// `query` is the fcntl lock query to ask with. A lock that cannot be asked about counts as
// held: the file is then read the careful way.
bool sqliteLockHeld(int descriptor, int query)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000;
    lock.l_len = 512;
    if (::fcntl(descriptor, query, &lock) != 0)
        return true;
    return lock.l_type != F_UNLCK;
}

// An open-file-description query sees the ordinary locks of this process too.
bool lockedByAnyone(int descriptor)
{
    return sqliteLockHeld(descriptor, F_OFD_GETLK);
}

// Bytes 18 and 19 of the header are 2 for a database in write-ahead-log form, 1 otherwise.
bool headerSaysWriteAheadLog(int descriptor)
{
    unsigned char header[20] = {};
    const ssize_t length = ::pread(descriptor, header, sizeof header, 0);
    return length == ssize_t(sizeof header) && header[18] == 2 && header[19] == 2;
}

// Whether another process holds one of SQLite's locks on the file: unlike the query above, it
// leaves out every lock of this process, the pool's own connections' among them.
bool lockedByAnotherProcess(int descriptor)
{
    return sqliteLockHeld(descriptor, F_GETLK);
}

// How to read the file open at descriptor (at path) when nobody holds a lock on it.
ReadMode lockFreeModeOf(int descriptor, const QByteArray& path)
{
    const bool writeAheadLog = headerSaysWriteAheadLog(descriptor);
    struct stat walStatus {};
    if (::stat((path + "-wal").constData(), &walStatus) == 0)
        return S_ISREG(walStatus.st_mode) ? ReadMode::privateLog : ReadMode::locking;
    return writeAheadLog ? ReadMode::immutable : ReadMode::locking;
}

FileIdentity identityAt(const QString& path)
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
    return {status.st_dev, status.st_ino};
}

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// `foreign`: the database is another program's, opened by a read-only pool.
std::unique_ptr<Connection> openConnection(const QString& path, bool readOnly, bool create, int busyTimeoutMs,
                                           ReadMode mode = ReadMode::locking, bool foreign = false)
{
    int flags = readOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLite::OPEN_CREATE;
    flags |= SQLite::OPEN_NOMUTEX;
    std::string name = path.toStdString();
    std::string vfs;
    if (mode == ReadMode::immutable) {
        // A URI, so that the option applies; the path is percent-encoded into it.
        flags |= SQLITE_OPEN_URI;
        name = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString() + "?immutable=1";
    } else if (mode == ReadMode::privateLog) {
        // Without locks: a read-only descriptor cannot take the exclusive lock that exclusive
        // locking mode asks for. The mode must be set before the first read, which then builds
        // the log's index in memory instead of in a "-shm" file.
        vfs = "unix-none";
    }
    auto connection = std::make_unique<Connection>(name, flags, busyTimeoutMs, vfs);
    if (foreign) {
        // The last connection on a database to close folds the log into the file and deletes
        // it when it can: a read-only one cannot write the file, but with nothing to fold (an
        // empty log, or only its header) it would still delete the log. So a connection on
        // another program's database neither checkpoints when it closes nor deletes the log.
        sqlite3* handle = connection->getHandle();
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        int persist = 1;
        sqlite3_file_control(handle, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    if (mode == ReadMode::privateLog)
        connection->exec("PRAGMA locking_mode = EXCLUSIVE");
    // Reading the schema is the first thing that touches the file's contents, so a file that
    // is not a database fails here rather than at the first query.
    connection->exec("SELECT count(*) FROM sqlite_master");
    return connection;
}

// Below this much free space (for this user) on the disk that holds a database, a failure to
// write it is taken for a full disk: SQLite grows its files by whole pages and its index by
// 32 KiB, so a disk with a little space left fails as a full one does, but as an I/O error.
constexpr unsigned long long nearlyFullBytes = 1024 * 1024;

// Why a file at path (of a read-write pool) could not be written, when the place it lies in is
// the reason; result codes that have nothing to do with writing are none of this.
std::optional<std::pair<StorageError::Cause, QString>> storageCauseOf(const QString& path, int resultCode)
{
    const int primary = resultCode & 0xff;
    if (primary != SQLITE_FULL && primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY
        && primary != SQLITE_PERM)
        return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const QByteArray encodedFile = QFile::encodeName(path);
    struct statvfs disk {};
    const bool diskKnown = ::statvfs(encodedFolder.constData(), &disk) == 0;
    // access() answers for a disk mounted read-only and for an immutable folder too, also to root.
    if ((diskKnown && (disk.f_flag & ST_RDONLY)) || ::access(encodedFolder.constData(), W_OK) != 0)
        return std::pair(StorageError::Cause::notWritable, folder);
    if (::access(encodedFile.constData(), F_OK) == 0 && ::access(encodedFile.constData(), W_OK) != 0)
        return std::pair(StorageError::Cause::notWritable, path);
    if (primary == SQLITE_FULL)
        return std::pair(StorageError::Cause::noSpace, folder);
    if (diskKnown && primary != SQLITE_READONLY && primary != SQLITE_PERM) {
        // Root may use the blocks kept back for it.
        const bool root = ::geteuid() == 0;
        const unsigned long long freeBytes =
            static_cast<unsigned long long>(root ? disk.f_bfree : disk.f_bavail) * disk.f_frsize;
        const unsigned long long freeFiles = root ? disk.f_ffree : disk.f_favail;
        if (freeBytes < nearlyFullBytes || (disk.f_files > 0 && freeFiles == 0))
            return std::pair(StorageError::Cause::noSpace, folder);
    }
    return std::nullopt;
}

} // namespace

// A descriptor of the file a read-only pool reads, kept open to look at its locks and header.
// The locks SQLite takes belong to the process: closing any descriptor of the file drops all of
// them, those of the pool's own connections too. So this one stays open for as long as any
// connection on the file, and a connection that reads without locks (its close is a bare close)
// is not closed while one of the pool's locking connections on the file is open: it waits here.
class OpenFile {
public:
    OpenFile(int descriptor, FileIdentity identity) : descriptor(descriptor), identity(identity) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        waiting.clear();
        ::close(descriptor);
    }

    const int descriptor;
    const FileIdentity identity;
    QMutex mutex;
    int lockingConnections = 0;
    std::vector<std::unique_ptr<Connection>> waiting; // lock-free, done, to be closed
};

class DatabasePool::ReaderConnection {
public:
    ReaderConnection() = default;
    ReaderConnection(const ReaderConnection&) = delete;
    ReaderConnection& operator=(const ReaderConnection&) = delete;
    ~ReaderConnection()
    {
        if (!openFile)
            return;
        std::vector<std::unique_ptr<Connection>> closing;
        if (locking) {
            connection.reset(); // SQLite keeps its descriptor while its other connections hold locks
            QMutexLocker lock(&openFile->mutex);
            if (--openFile->lockingConnections == 0)
                closing = std::move(openFile->waiting);
        } else {
            QMutexLocker lock(&openFile->mutex);
            if (connection && openFile->lockingConnections > 0)
                openFile->waiting.push_back(std::move(connection));
        }
    }

    // Goes after the connection (declared first), so its descriptor closes last.
    std::shared_ptr<OpenFile> openFile;
    bool locking = false;
    std::unique_ptr<Connection> connection;
    FileIdentity file;
    // It keeps what it read of the file or its log for later reads without checking for
    // changes, so it serves one read only.
    bool oneRead = false;
};

class DatabasePool::Readers {
public:
    QString path;
    Configuration configuration;
    QMutex mutex;
    // The file the read-only pool reads now; connections on any other file are closed.
    FileIdentity file;
    std::shared_ptr<OpenFile> openFile; // of file; none when it could not be opened
    bool heldInThisProcess = false;
    std::vector<std::unique_ptr<ReaderConnection>> idle;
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
        const DatabaseError failure = DatabaseError::from(e);
        throwStorageError(failure);
        throw failure;
    }
}

void DatabasePool::throwStorageError(const DatabaseError& failure) const
{
    if (isReadOnly())
        return;
    const auto cause = storageCauseOf(m_readers->path, failure.resultCode());
    if (!cause)
        return;
    const auto& [reason, place] = *cause;
    const QString description = reason == StorageError::Cause::noSpace
        ? QStringLiteral("There is no space left on the disk that holds the folder “%1”, so the change could not be "
                         "saved. Free some space there and try again.")
              .arg(place)
        : QStringLiteral("The %1 “%2” cannot be written, so the change could not be saved.")
              .arg(QFileInfo(place).isDir() ? QStringLiteral("folder") : QStringLiteral("file"), place);
    throw StorageError(reason, place, failure.resultCode(), description);
}

DatabasePool::~DatabasePool()
{
    if (!m_main)
        return;
    // Readers close first: SQLite folds the log back into the file only when the last
    // connection closes, and a reader (read-only) that closes last leaves everything in the
    // "-wal" file, so a copy of the database file alone would come out empty. Reads still in
    // flight keep their connections; the checkpoint below does not wait for them.
    std::vector<std::unique_ptr<ReaderConnection>> idle;
    {
        QMutexLocker lock(&m_readers->mutex);
        idle = std::move(m_readers->idle);
        m_readers->idle.clear();
    }
    idle.clear();
    try {
        m_main->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception&) {
        // Busy with a read in flight: the log stays and is folded back at the next open.
    }
}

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
    const QByteArray encodedPath = QFile::encodeName(readers->path);
    for (int attempt = 0;; ++attempt) {
        FileState state;
        state.identity = identityAt(readers->path);
        std::shared_ptr<OpenFile> openFile;
        std::vector<std::unique_ptr<ReaderConnection>> closing; // closed outside the lock
        {
            QMutexLocker lock(&readers->mutex);
            if (readers->file != state.identity || !readers->openFile) {
                readers->file = state.identity;
                readers->heldInThisProcess = false;
                closing = std::move(readers->idle);
                readers->idle.clear();
                // The descriptor of the file before goes with the last connection on it.
                readers->openFile.reset();
                const int descriptor = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC);
                struct stat status {};
                if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                    && FileIdentity{status.st_dev, status.st_ino} == state.identity)
                    readers->openFile = std::make_shared<OpenFile>(descriptor, state.identity);
                else if (descriptor >= 0)
                    ::close(descriptor);
                // Otherwise the connection's open below says why, or the file changed again.
            }
            openFile = readers->openFile;
            // Connections that lock are kept while a program has the database open; once it is
            // gone, reads go without locks and those connections are closed. The pool's own
            // idle connections hold locks as well: when no other process holds one, they are
            // closed to see whether anyone else in this process does.
            if (openFile && !readers->heldInThisProcess && lockedByAnyone(openFile->descriptor)
                && !lockedByAnotherProcess(openFile->descriptor)) {
                for (auto& reader : readers->idle)
                    closing.push_back(std::move(reader));
                readers->idle.clear();
                closing.clear();
                QMutexLocker fileLock(&openFile->mutex);
                // Another connection of this process (tests and benchmarks open one) has the
                // file open: it is not watched for leaving, and reads keep their locks.
                readers->heldInThisProcess = openFile->lockingConnections == 0 && lockedByAnyone(openFile->descriptor);
            }
            bool lockFree = openFile && !lockedByAnyone(openFile->descriptor);
            if (lockFree) {
                // A read still under way on a locking connection: no lock-free one beside it.
                QMutexLocker fileLock(&openFile->mutex);
                lockFree = openFile->lockingConnections == 0;
            }
            state.mode = lockFree ? lockFreeModeOf(openFile->descriptor, encodedPath) : ReadMode::locking;
            if (state.mode == ReadMode::locking && !readers->idle.empty()) {
                ReaderConnection* reader = readers->idle.back().release();
                readers->idle.pop_back();
                return Lease(readers, reader);
            }
            if (state.mode != ReadMode::locking) {
                for (auto& reader : readers->idle)
                    closing.push_back(std::move(reader));
                readers->idle.clear();
            }
        }
        auto reader = std::make_unique<ReaderConnection>();
        if (openFile && state.mode == ReadMode::locking) {
            // Counted before the open, so that no lock-free connection opens beside it meanwhile.
            QMutexLocker fileLock(&openFile->mutex);
            ++openFile->lockingConnections;
            reader->locking = true;
        }
        reader->openFile = openFile;
        try {
            reader->connection = openConnection(readers->path, true, false, busyTimeoutMs, state.mode, true);
        } catch (const SQLite::Exception& e) {
            if (attempt < 2 && identityOf(readers->path) != std::optional<FileIdentity>(state.identity))
                continue;
            throw DatabaseError::from(e);
        }
        if (attempt < 2 && identityOf(readers->path) != std::optional<FileIdentity>(state.identity))
            continue;
        reader->file = state.identity;
        // Without the kept descriptor nothing tracks it, so it is not kept either.
        reader->oneRead = state.mode != ReadMode::locking || !openFile;
        return Lease(readers, reader.release());
    }
}

DatabasePool::Lease::~Lease()
{
    std::unique_ptr<ReaderConnection> owned(reader);
    if (!owned)
        return;
    // A lock-free connection may keep pages of the file, or the log's index, in memory from one
    // read to the next, trusting that nothing changes; a file that a sync tool rewrites in place
    // would then read as a mix of old and new pages. So it serves one read only.
    if (owned->oneRead)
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

bool DatabasePool::waitForAsyncReads(int msecs)
{
    return readerThreadPool()->waitForDone(msecs);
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
