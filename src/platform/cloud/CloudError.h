#pragma once

#include "platform/Error.h"
#include "platform/cloud/Record.h"

#include <optional>

namespace hourlet::platform::cloud {

// The failure of a cloud request, or of one record within it. The numbers are the codes the
// sync code reads; backends map their own failures onto them.
class CloudError : public Error {
public:
    enum class Code {
        internalError = 1,
        networkUnavailable = 3,      // retryable: no connection at all
        networkFailure = 4,          // retryable: connection lost, timeout
        serviceUnavailable = 6,      // retryable: the server is busy or failing (5xx)
        requestRateLimited = 7,      // retryable
        notAuthenticated = 9,        // no account signed in, or credentials refused
        unknownItem = 11,            // the record does not exist (any more) on the server
        invalidArguments = 12,       // the server could not make sense of the request
        serverRecordChanged = 14,    // the record's change tag is not the server's; serverRecord()
        serverRejectedRequest = 15,  // refused; also: the zone to create exists already
        changeTokenExpired = 21,     // the fetch token is no longer valid: fetch from scratch
        quotaExceeded = 25,          // the server has no room left for the change
        zoneNotFound = 26,
        userDeletedZone = 28,
        // Ours: the server lacks something sync relies on (conditional requests, entity tags,
        // listings that name what was asked for). The description says what.
        serverNotSupported = 1000,
        // Ours: the server's TLS certificate is not trusted by this computer. Never passed over.
        serverCertificateUntrusted = 1001,
        // Ours: the account's URL names no folder on the server (404).
        accountFolderNotFound = 1002,
        // Ours: as serverCertificateUntrusted, and the certificate file the account names
        // (cacert=) cannot be read or holds no certificate. The description names the file.
        certificateFileUnusable = 1003,
    };

    CloudError(Code code, QString description, std::optional<Record> serverRecord = std::nullopt);

    Code code() const { return m_code; }
    int codeValue() const { return static_cast<int>(m_code); }
    // The server's version of the record, for serverRecordChanged when the server sent it.
    const std::optional<Record>& serverRecord() const { return m_serverRecord; }

    // Transient failures: the request may succeed when made again later, unchanged.
    bool isRetryable() const;
    // Failures the user can act on (credentials, a full server, a server that cannot sync):
    // the changes stay pending, and the same request may succeed once the cause is fixed.
    bool needsUserAction() const;

    // "<description> (CloudError <code>)", the text logged for this error.
    QString logText() const;

private:
    Code m_code;
    std::optional<Record> m_serverRecord;
};

// The text name of a code, as it appears in log texts ("serverRecordChanged").
QString codeName(CloudError::Code code);

} // namespace hourlet::platform::cloud
