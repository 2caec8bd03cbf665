#pragma once

#include "platform/Error.h"
#include "platform/cloud/CloudError.h"

#include <optional>

namespace hourlet::sync {

// A failure of automatic sync that lasts until the user does something about it (the password,
// room on the server, a server that cannot sync, a certificate not trusted or a certificate file
// that cannot be read, a wrong address). The changes made meanwhile stay pending.
class SyncFailure : public Error {
public:
    // The failure to show for the error, or none when it passes by itself.
    static std::optional<SyncFailure> from(const platform::cloud::CloudError& error);

    platform::cloud::CloudError::Code code() const { return m_code; }

private:
    SyncFailure(platform::cloud::CloudError::Code code, QString description);

    platform::cloud::CloudError::Code m_code;
};

} // namespace hourlet::sync
