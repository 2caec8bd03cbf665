#pragma once

#include "platform/cloud/CloudError.h"
#include "platform/cloud/WebDavClient.h"

namespace hourlet::platform::cloud {

// The cloud error for an answer that the operation did not expect: a missing answer (retryable
// when the server could not be reached or timed out), refused credentials (401/403), a busy or
// failing server (retryable), anything else. `action` says what was tried, for the message.
CloudError webDavError(const WebDavResponse& response, const QString& action);

// True for an entity tag usable in If-Match: present and not weak ("W/...").
bool isStrongEtag(const QByteArray& etag);

} // namespace hourlet::platform::cloud
