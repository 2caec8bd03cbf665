#include "window/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace hourlet::window {

namespace {

const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");
constexpr int answerTimeoutMs = 2000;
constexpr int retryPauseMs = 100;

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder), m_lock(lockPath(dataFolder))
{
    // A running Hourlet holds its lock for days: the lock is stale only when the process that
    // wrote it is gone, never by its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("hourlet.lock"));
}

QString SingleInstance::socketPath(const QString& dataFolder)
{
    // In the user's runtime folder (private to the user, and short enough for a socket path),
    // named after the data folder, so another data folder gets its own Hourlet.
    const QByteArray folder = QFileInfo(dataFolder).absoluteFilePath().toUtf8();
    const QString name = QStringLiteral("hourlet-%1.socket")
                             .arg(QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16)));
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = dataFolder;
    return QDir(runtime).filePath(name);
}

bool SingleInstance::claim()
{
    if (!m_lock.tryLock(0)) {
        // Held by a process that runs; a lock without one was removed by tryLock and taken.
        if (m_lock.error() == QLockFile::LockFailedError)
            return false;
        // The folder cannot hold a lock at all; the schedule there will fail with its own message.
        qWarning("Cannot lock %s; another Hourlet on the same data folder would not be noticed",
                 qPrintable(lockPath(m_dataFolder)));
        return true;
    }
    const QString path = socketPath(m_dataFolder);
    // A socket file left behind by a killed process would refuse the new one.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        qWarning("Cannot listen on %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answerNextStart);
    return true;
}

void SingleInstance::answerNextStart()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine();
            if (request == activateRequest) {
                emit activationRequested();
                socket->write(activateAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activateRunning(int timeoutMs) const
{
    // The running program may be starting and not listen yet; it is asked again until it answers.
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = socketPath(m_dataFolder);
    do {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(answerTimeoutMs)) {
            socket.write(activateRequest);
            if (socket.waitForBytesWritten(answerTimeoutMs)) {
                while (!socket.canReadLine() && socket.waitForReadyRead(answerTimeoutMs)) {
                }
                if (socket.canReadLine() && socket.readLine() == activateAnswer)
                    return true;
            }
        }
        QThread::msleep(retryPauseMs);
    } while (!deadline.hasExpired());
    return false;
}

qint64 SingleInstance::runningProcess() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock.getLockInfo(&pid, &host, &application))
        return 0;
    return pid;
}

} // namespace hourlet::window
