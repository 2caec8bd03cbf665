/*
 * Sorts cloud error codes for the sync code and formats them for logs. isRetryable and
 * needsUserAction each pick a separate set of codes with no overlap. Codes in neither set, such as
 * serverRecordChanged or zoneNotFound, get false from both, and logText builds on codeName.
 */
#include "platform/cloud/CloudError.h"

namespace hourlet::platform::cloud {

// Stores the code and the record as given; the description becomes the base Error's text, which
// logText reads back through description().
CloudError::CloudError(Code code, QString description, std::optional<Record> serverRecord)
    : Error(std::move(description)), m_code(code), m_serverRecord(std::move(serverRecord))
{
}

// Only the four connection and server-load codes count; every other code answers false.
bool CloudError::isRetryable() const
{
    switch (m_code) {
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
        return true;
    default:
        return false;
    }
}

// These six codes need a change by the user (credentials, space, server, certificate, folder)
// before the same request can succeed, and none of them is retryable.
bool CloudError::needsUserAction() const
{
    switch (m_code) {
    case Code::notAuthenticated:
    case Code::quotaExceeded:
    case Code::serverNotSupported:
    case Code::serverCertificateUntrusted:
    case Code::accountFolderNotFound:
    case Code::certificateFileUnusable:
        return true;
    default:
        return false;
    }
}

QString CloudError::logText() const
{
    // For example, the description "Timed out" with networkFailure gives "Timed out (CloudError 4
    // networkFailure)".
    return description() + QStringLiteral(" (CloudError ") + QString::number(codeValue())
        + QLatin1Char(' ') + codeName(m_code) + QLatin1Char(')');
}

QString codeName(CloudError::Code code)
{
    using Code = CloudError::Code;
    switch (code) {
    case Code::internalError: return QStringLiteral("internalError");
    case Code::networkUnavailable: return QStringLiteral("networkUnavailable");
    case Code::networkFailure: return QStringLiteral("networkFailure");
    case Code::serviceUnavailable: return QStringLiteral("serviceUnavailable");
    case Code::requestRateLimited: return QStringLiteral("requestRateLimited");
    case Code::notAuthenticated: return QStringLiteral("notAuthenticated");
    case Code::unknownItem: return QStringLiteral("unknownItem");
    case Code::invalidArguments: return QStringLiteral("invalidArguments");
    case Code::serverRecordChanged: return QStringLiteral("serverRecordChanged");
    case Code::serverRejectedRequest: return QStringLiteral("serverRejectedRequest");
    case Code::changeTokenExpired: return QStringLiteral("changeTokenExpired");
    case Code::quotaExceeded: return QStringLiteral("quotaExceeded");
    case Code::serverNotSupported: return QStringLiteral("serverNotSupported");
    case Code::serverCertificateUntrusted: return QStringLiteral("serverCertificateUntrusted");
    case Code::accountFolderNotFound: return QStringLiteral("accountFolderNotFound");
    case Code::certificateFileUnusable: return QStringLiteral("certificateFileUnusable");
    case Code::zoneNotFound: return QStringLiteral("zoneNotFound");
    case Code::userDeletedZone: return QStringLiteral("userDeletedZone");
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to Code.
    return QStringLiteral("unknown");
}

} // namespace hourlet::platform::cloud
