#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace hourlet::window {

// One running Hourlet per user and data folder: two processes writing one schedule would each
// show blocks the other has deleted, and a demo start would re-create the file under the first.
// The first start holds a lock file in the data folder and listens on a local socket that only
// this user can reach; a later start finds the lock held, asks the running program to bring its
// window to the front and ends. A lock left behind by a process that no longer runs (killed,
// crashed) is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock; true when this process is now the one Hourlet of the data folder and
    // listens for later starts. False when another process holds it.
    bool claim();
    // Asks the running Hourlet to bring its window to the front; whether it answered in time.
    bool activateRunning(int timeoutMs = 5000) const;

    // The process that holds the lock, when another one does (for messages).
    qint64 runningProcess() const;

    // The lock file and the socket for a data folder.
    static QString lockPath(const QString& dataFolder);
    static QString socketPath(const QString& dataFolder);

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void answerNextStart();

    QString m_dataFolder;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace hourlet::window
