/*
 * Sends single WebDAV requests through Qt's network stack and turns every outcome into a
 * WebDavResponse rather than an exception. send() refuses insecure URLs first. It then builds a
 * request with Basic credentials and without cache, cookies or redirects, adds the extra CA
 * certificates for https, and counts the traffic in a process-wide counter. While the reply runs,
 * signal handlers abort it when it passes the size limit or when a deadline timer, re-armed as
 * bytes arrive, runs out. The flags they set decide which failure is reported once the reply
 * finishes. davChildUrl builds member URLs from percent-encoded names.
 */
#include "WebDavClient.h"

#include "platform/cloud/CloudError.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>

#include <QCoroNetworkReply>

namespace hourlet::platform::cloud {

namespace {

// Errors after which the same request may succeed later: refused or dropped connections, failed
// lookups and timeouts, directly or at a proxy. Every other error, TLS and protocol ones included,
// gives false.
bool isRetryableNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout ends a reply this way
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Codes below 200 are failures of the connection itself (network and proxy layer); above,
// the server answered and the status says what happened.
bool isConnectionError(QNetworkReply::NetworkError error)
{
    // Relies on the enum's numeric order, where ContentAccessDenied is the first HTTP-level value.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QNetworkRequest makeNetworkRequest(const WebDavRequest& request, const QByteArray& authorization,
                                   std::chrono::milliseconds timeout)
{
    QNetworkRequest networkRequest(request.url);
    // Following a redirect could carry the credentials to another host or over plain http.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    // Every request goes to the server and no answer is stored, so a later request never sees an
    // earlier answer in place of the server's current state.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt does not reuse remembered credentials; the Authorization header set below is the only way
    // they are sent.
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    // Qt's transfer timeout is an idle timeout: after this long without data it aborts the reply
    // with OperationCanceledError.
    networkRequest.setTransferTimeout(static_cast<int>(timeout.count()));
    if (!authorization.isEmpty())
        networkRequest.setRawHeader("Authorization", authorization);
    // setRawHeader replaces a header of the same name, so a caller's Authorization header would
    // override the one set above.
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return networkRequest;
}

WebDavClient::Traffic& trafficCounter()
{
    // One counter for every WebDavClient of the process, made on first use; traffic() returns a
    // copy of it.
    static WebDavClient::Traffic traffic;
    return traffic;
}

} // namespace

WebDavClient::Traffic WebDavClient::traffic()
{
    return trafficCounter();
}

WebDavClient::WebDavClient(Credentials credentials, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds deadline)
    : m_credentials(std::move(credentials)), m_timeout(timeout), m_deadline(deadline)
{
    // Redirects are manual on the manager too, so a 3xx answer comes back as it is, with its
    // status.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void WebDavClient::setExtraCaCertificates(QList<QSslCertificate> certificates, QString unusableNamedFile)
{
    // Replaces whatever was set before; only requests sent after this call use it.
    m_extraCaCertificates = std::move(certificates);
    m_unusableCertificateFile = std::move(unusableNamedFile);
}

bool WebDavClient::isSecureTransport(const QUrl& url)
{
    // A URL that is invalid or has no host never gets credentials.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::chrono::milliseconds WebDavClient::timeAllowed(qint64 bytesMoved) const
{
    // Clamped to 1 TiB so that bytes * 1000 cannot overflow; a negative count adds nothing. With
    // the defaults, 1 MiB moved allows 60000 + 1048576 * 1000 / 16384 = 124000 ms.
    const qint64 bytes = std::clamp<qint64>(bytesMoved, 0, qint64(1) << 40);
    return m_deadline + std::chrono::milliseconds(bytes * 1000 / deadlineBytesPerSecond);
}

bool WebDavClient::isRetryableStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status < 600);
}

QCoro::Task<WebDavResponse> WebDavClient::send(WebDavRequest request)
{
    WebDavResponse response;
    // Checked before any header is built, so credentials are never put into a request to such a
    // URL. It is not retryable because the URL stays the same.
    if (!isSecureTransport(request.url)) {
        response.failure = WebDavTransportFailure{
            QStringLiteral("Refusing to send the account's credentials to %1: only https, or "
                           "http to this computer, is allowed.")
                .arg(request.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)),
            false};
        co_return response;
    }
    QByteArray authorization;
    if (!m_credentials.user.isEmpty()) {
        // With an empty user no Authorization header is sent at all.
        authorization = "Basic "
            + (m_credentials.user.toUtf8() + ':' + m_credentials.password.toUtf8()).toBase64();
    }
    QNetworkRequest networkRequest = makeNetworkRequest(request, authorization, m_timeout);
    // The extra certificates are added to Qt's default configuration, so the system's roots stay
    // trusted too. Plain http to loopback has no TLS to configure.
    if (!m_extraCaCertificates.isEmpty() && request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCaCertificates);
        networkRequest.setSslConfiguration(tls);
    }
    Traffic& traffic = trafficCounter();
    ++traffic.requests;
    // An estimate rather than wire bytes: method, encoded URL, body and Authorization value, plus
    // each header's name and value with 4 more bytes for ": " and the line end.
    traffic.bytesSent += request.method.size() + request.url.toEncoded().size() + request.body.size() + authorization.size();
    for (const auto& [name, value] : request.headers)
        traffic.bytesSent += name.size() + value.size() + 4;

    // HEAD needs head(); every other method, PROPFIND and MKCOL included, goes through
    // sendCustomRequest with the body. The QPointer turns null if the reply is destroyed while
    // awaited.
    QPointer<QNetworkReply> reply = request.method == "HEAD"
        ? m_network.head(networkRequest)
        : m_network.sendCustomRequest(networkRequest, request.method, request.body);
    bool tooLarge = false;
    const qint64 limit = request.maxResponseBytes;
    // Aborts at most once, whether the announced length or the bytes received pass the limit.
    // tooLarge is read after the await to tell this abort from others. With the default 1 MiB
    // limit, a Content-Length of 2000000 aborts before any body arrives.
    auto abortWhenTooLarge = [reply, limit, &tooLarge](qint64 announcedOrReceived) {
        if (announcedOrReceived > limit && reply && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abortWhenTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            abortWhenTooLarge(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [abortWhenTooLarge](qint64 received, qint64) { abortWhenTooLarge(received); });
    // The errors are only noted for the message, never ignored: the handshake then fails.
    QStringList tlsErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&tlsErrors](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            tlsErrors << error.errorString();
    });
    // The idle timeout ends a silent transfer; the deadline ends one that trickles. Time on top
    // of the base is earned by the bytes that actually moved, the body sent and the answer as it
    // arrives, never by the length a server announces: announcing a huge answer and sending a
    // byte now and then would otherwise hold the request for an hour.
    bool pastDeadline = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 bodyBytes = request.body.size();
    // Re-armed relative to the request's start, not to now: the total allowed for body plus bytes
    // received, minus the time spent, clamped to QTimer's int range. With a 60000 ms base, 163840
    // bytes received after 50000 ms leave 60000 + 10000 - 50000 = 20000 ms.
    const auto restartDeadline = [this, &deadline, &elapsed, bodyBytes](qint64 received) {
        const qint64 totalMs = qint64(timeAllowed(bodyBytes + received).count());
        deadline.start(int(std::clamp<qint64>(totalMs - elapsed.elapsed(), 0, INT_MAX)));
    };
    // The flag is set before the abort, so the resulting OperationCanceledError is reported as a
    // missed deadline and not as a network error.
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &pastDeadline] {
        pastDeadline = true;
        if (reply)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &deadline,
                     [restartDeadline](qint64 received, qint64) { restartDeadline(received); });
    // Arms the timer for the body alone before any answer arrives.
    restartDeadline(0);

    co_await reply.get();
    // Stopped at once, so a late timeout cannot mark a finished request as past its deadline.
    deadline.stop();

    // Hands the reply to deleteLater on every return below; a null reply is left alone.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { if (r) r->deleteLater(); });
    if (!reply) {
        response.failure = WebDavTransportFailure{QStringLiteral("The request was dropped."), true};
        co_return response;
    }
    // Deadline and size are checked before the error code because both abort the reply, and that
    // abort would otherwise read as a retryable network error. Too large is not retryable: the
    // same answer would come again.
    if (pastDeadline) {
        response.failure = WebDavTransportFailure{
            QStringLiteral("The server at %1 did not finish its answer in time.")
                .arg(request.url.toDisplayString(QUrl::RemoveUserInfo)),
            true};
        co_return response;
    }
    if (tooLarge) {
        response.failure = WebDavTransportFailure{
            QStringLiteral("The server's answer from %1 is larger than %2 bytes.")
                .arg(request.url.toDisplayString(QUrl::RemoveUserInfo))
                .arg(limit),
            false};
        co_return response;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused handshake is told apart so the user can be asked to trust the certificate. The
    // message shows only scheme, host and port, with the TLS errors gathered above, and passes on
    // the unusable cacert file.
    if (error == QNetworkReply::SslHandshakeFailedError) {
        const QString shown = request.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                  .toDisplayString(QUrl::RemoveUserInfo);
        response.failure = WebDavTransportFailure{
            QStringLiteral("%1 (%2)").arg(shown, tlsErrors.isEmpty() ? reply->errorString() : tlsErrors.join(u"; ")),
            false, true, m_unusableCertificateFile};
        co_return response;
    }
    // A connection error, or no HTTP status at all, means no answer. An HTTP error such as 404 or
    // 500 falls through and is returned as a status for the caller to judge.
    if (isConnectionError(error) || !status.isValid()) {
        response.failure = WebDavTransportFailure{
            QStringLiteral("%1 (%2)").arg(reply->errorString(),
                                          request.url.toDisplayString(QUrl::RemoveUserInfo)),
            isRetryableNetworkError(error)};
        co_return response;
    }
    response.status = status.toInt();
    response.etag = reply->rawHeader("ETag");
    response.body = reply->readAll();
    // Received bytes are counted only for answers that were read: header names and values plus 4
    // each, then the body.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        traffic.bytesReceived += name.size() + value.size() + 4;
    traffic.bytesReceived += response.body.size();
    co_return response;
}

QUrl davChildUrl(const QUrl& collection, const QString& segment, bool isCollection)
{
    // Works on the encoded path, so escapes already in the collection's URL stay as they are.
    QString path = collection.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // "." and ".." would address the collection or its parent, encoded or not (URLs decode
    // "%2E" to "."): no name of ours is either.
    if (segment.isEmpty() || segment == u"." || segment == u"..") {
        throw CloudError(CloudError::Code::invalidArguments,
                         QStringLiteral("\"%1\" cannot name a resource below %2.")
                             .arg(segment, collection.toDisplayString(QUrl::RemoveUserInfo)));
    }
    // Everything but unreserved characters is escaped, "/", "?" and "#" included, so "a/b" becomes
    // the single segment "a%2Fb".
    path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    if (isCollection)
        path += u'/';
    QUrl url = collection;
    // StrictMode because the path is already encoded. The collection's query and fragment are
    // dropped so nothing follows the child's path.
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace hourlet::platform::cloud
