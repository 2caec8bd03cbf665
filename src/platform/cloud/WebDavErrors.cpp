/*
 * Turns a failed WebDAV exchange into a CloudError whose code says what kind of failure it was,
 * and judges whether an entity tag can guard a conditional write. A transport failure is sorted
 * first (untrusted certificate, then retryable or not), and the HTTP status is looked at only when
 * there was none.
 */
#include "platform/cloud/WebDavErrors.h"

namespace hourlet::platform::cloud {

CloudError webDavError(const WebDavResponse& response, const QString& action)
{
    using Code = CloudError::Code;
    // The certificate case is tested before the general failure branch, because it also sets
    // response.failure and would otherwise become a network or internal error.
    if (response.failure && response.failure->certificateUntrusted) {
        const QString untrusted = QStringLiteral("This computer does not trust the TLS certificate of the WebDAV "
                                                 "server at %1").arg(response.failure->message);
        // A cacert= file that is named but unusable gets its own code, so the message points at
        // the file rather than at the server.
        if (const QString& file = response.failure->unusableCertificateFile; !file.isEmpty()) {
            return CloudError(Code::certificateFileUnusable,
                              untrusted + QStringLiteral(": the certificate file %1 named in the cacert= line "
                                                         "cannot be read or holds no PEM certificate").arg(file));
        }
        return CloudError(Code::serverCertificateUntrusted, untrusted);
    }
    if (response.failure) {
        return CloudError(response.failure->retryable ? Code::networkFailure : Code::internalError,
                          QStringLiteral("Could not %1: %2").arg(action, response.failure->message));
    }
    const int status = response.status;
    const QString answered = QStringLiteral("Could not %1: the WebDAV server answered %2.")
                                 .arg(action).arg(status);
    if (status == 401 || status == 403)
        return CloudError(Code::notAuthenticated, answered);
    if (status == 507)
        return CloudError(Code::quotaExceeded,
                          QStringLiteral("Could not %1: the WebDAV server has no space left (507).").arg(action));
    if (status == 429)
        return CloudError(Code::requestRateLimited, answered);
    if (status == 408)
        return CloudError(Code::networkFailure, answered);
    // This comes after 408, 429 and 507, so those keep their own codes; any other status that
    // isRetryableStatus accepts becomes serviceUnavailable.
    if (WebDavClient::isRetryableStatus(status))
        return CloudError(Code::serviceUnavailable, answered);
    return CloudError(Code::internalError, answered);
}

bool isStrongEtag(const QByteArray& etag)
{
    // A weak tag such as W/"abc" fails the leading-quote test, while two quote characters alone
    // still count as strong.
    return etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"');
}

} // namespace hourlet::platform::cloud
