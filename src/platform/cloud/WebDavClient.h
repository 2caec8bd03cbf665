#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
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
// has a timeout, and answers are size-bounded.
class WebDavClient {
public:
    struct Credentials {
        QString user;
        QString password;
    };

    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    WebDavClient(Credentials credentials,
                 std::chrono::milliseconds timeout = defaultTimeout);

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
    QNetworkAccessManager m_network;
};

// Builds the URL of a path below a collection: each segment is percent-encoded, so a name can
// never add path segments, queries or fragments. A collection URL ends with "/". Throws
// CloudError (invalidArguments) for an empty, "." or ".." segment.
QUrl davChildUrl(const QUrl& collection, const QString& segment, bool isCollection);

} // namespace hourlet::platform::cloud
