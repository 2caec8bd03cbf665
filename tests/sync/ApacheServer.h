#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace hourlet::test {

// A real Apache 2 WebDAV server on 127.0.0.1 for one test: its own configuration, document root
// and lock database in a temporary folder, a free port, strong (content digest) ETags. It is
// stopped when the object goes; stop() and start() again keep the port and the stored files,
// which lets a test take the server away in the middle of a sync.
class ApacheServer {
public:
    struct Options {
        // When set, every request needs HTTP Basic credentials of this user.
        QString user;
        QString password;
        // Serve https with a self-signed certificate that nothing trusts.
        bool selfSignedTls = false;
        // How ETags are made. "MTime Size", Apache's default, tags files changed within the
        // last second weakly.
        QString fileETag = QStringLiteral("Digest");
        // When above 0, every answer body trickles out at this many KiB per second.
        int rateLimitKiB = 0;
        // With a rate limit, the first this many KiB of each answer go out at once, so that
        // short answers do not trickle.
        int rateInitialBurstKiB = 0;
    };

    ApacheServer();
    explicit ApacheServer(Options options);
    ~ApacheServer();

    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    // Starts the server and waits until it accepts connections. False with errorString() set
    // when it could not be started.
    bool start();
    // Stops the server at once (connections in flight are cut) and waits until it is gone.
    void stop();
    bool isRunning() const;

    // "http://127.0.0.1:<port>/dav/" (https with selfSignedTls): the WebDAV collection that
    // stands for a user's folder.
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }
    // The folder on disk behind baseUrl(), for tests that change the server's files directly.
    QString davDirectory() const;
    // Makes the folder at davDirectory() + "/" + relative (its parents too), owned as the
    // server's files are, so that the server can write there: a user's folder on a server
    // several tests share, at baseUrl() + relative + "/".
    bool makeFolder(const QString& relative) const;
    // The self-signed certificate (PEM) with selfSignedTls.
    QString certificatePath() const;
    QString errorString() const { return m_errorString; }

private:
    bool prepare();
    bool makeCertificate();
    QString configuration() const;
    bool launch();
    bool waitUntilAccepting(int timeoutMs) const;
    bool ownsPidFile() const;
    QString errorLog() const;

    Options m_options;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_errorString;
    bool m_prepared = false;
};

} // namespace hourlet::test
