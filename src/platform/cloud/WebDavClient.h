#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace hourlet::platform::cloud {

// One HTTP request to a WebDAV server.
struct WebDavRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Answers longer than this are cut off and reported as a failure: a server's answer is
    // outside input and must not fill the memory.
    qint64 maxResponseBytes = 1024 * 1024;
};

// Why a request got no HTTP answer.
struct WebDavTransportFailure {
    QString message;
    // Worth trying again later: the server could not be reached or the transfer timed out.
    bool retryable = false;
    // The TLS handshake failed because this computer does not trust the server's certificate
    // (or it names another host, or it expired): only the user can mend that.
    bool certificateUntrusted = false;
    // With certificateUntrusted: the certificate file the account names, which could not be
    // read or holds no certificate.
    QString unusableCertificateFile = {};
};

struct WebDavResponse {
    int status = 0;
    QByteArray etag;
    QByteArray body;
    // Set when there is no HTTP answer (status stays 0).
    std::optional<WebDavTransportFailure> failure;

    bool isSuccess() const { return status >= 200 && status < 300; }
};

// The HTTP side of the WebDAV backend. It sends the account's credentials with every request
// (HTTP Basic, never cached by Qt) and only where they are safe: over https, or over plain http
// to a loopback address. TLS certificates are verified as Qt does by default (errors are never
// ignored), redirects are not followed so credentials never reach another URL, each transfer
// has an idle timeout and an overall deadline, and answers are size-bounded.
class WebDavClient {
public:
    struct Credentials {
        QString user;
        QString password;
    };

    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    // However slowly but steadily a server answers, a request ends after this, plus an
    // allowance for the bytes that moved, at deadlineBytesPerSecond: a trickling server must
    // not hold sync for ever, whatever length it announces.
    static constexpr std::chrono::milliseconds defaultDeadline{60000};
    static constexpr qint64 deadlineBytesPerSecond = 16 * 1024;

    WebDavClient(Credentials credentials,
                 std::chrono::milliseconds timeout = defaultTimeout,
                 std::chrono::milliseconds deadline = defaultDeadline);

    // Certificates trusted besides the system's (a NAS's own certificate, say). Nothing else
    // is trusted: a certificate that none of them vouches for fails every request. The file
    // meant to hold the server's own certificate, when it could not be used, is named in the
    // failure of a refused handshake.
    void setExtraCaCertificates(QList<QSslCertificate> certificates, QString unusableNamedFile = {});

    // How long a request may take once this many bytes (body sent and answer received) have
    // moved: a request that moves less than deadlineBytesPerSecond ends soon after the base.
    std::chrono::milliseconds timeAllowed(qint64 bytesMoved) const;

    // True when credentials may be sent to this URL: https, or http to a loopback host.
    static bool isSecureTransport(const QUrl& url);
    // True for HTTP statuses that say "try again later" (408, 429 and 5xx).
    static bool isRetryableStatus(int status);

    // What every client of the process sent and received, for measuring the cost of sync:
    // requests, and bytes of bodies and of the headers Hourlet sets or reads.
    struct Traffic {
        qint64 requests = 0;
        qint64 bytesSent = 0;
        qint64 bytesReceived = 0;
    };
    static Traffic traffic();

    // Sends the request and waits for the whole answer. Never throws: a missing answer is
    // reported in WebDavResponse::failure.
    QCoro::Task<WebDavResponse> send(WebDavRequest request);

private:
    Credentials m_credentials;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_deadline;
    QList<QSslCertificate> m_extraCaCertificates;
    QString m_unusableCertificateFile;
    QNetworkAccessManager m_network;
};

// Builds the URL of a path below a collection: each segment is percent-encoded, so a name can
// never add path segments, queries or fragments. A collection URL ends with "/". Throws
// CloudError (invalidArguments) for an empty, "." or ".." segment.
QUrl davChildUrl(const QUrl& collection, const QString& segment, bool isCollection);

} // namespace hourlet::platform::cloud
