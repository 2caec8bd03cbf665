#pragma once

#include "platform/cloud/CloudAccountSecretStore.h"

#include <QString>

namespace hourlet::test {

// Tests never reach the user's keyring: as on a machine without a Secret Service, the password
// comes from the private account file.
class NoSecretService final : public platform::cloud::CloudAccountSecretStore {
public:
    Lookup lookupPassword(const QString&, const QString&) override { return {}; }
};

// Written whole and renamed into place, as editors save, so a reader never sees half a file;
// readable by its owner only, as the account file must be.
bool writePrivateFile(const QString& path, const QString& text);

} // namespace hourlet::test
