#pragma once

namespace hourlet::platform::cloud {

// The state of the user's cloud account, by the raw values the application state compares.
enum class AccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// How the signed-in account changed since the sync engine last looked.
enum class AccountChangeType {
    signIn,
    signOut,
    switchAccounts,
};

} // namespace hourlet::platform::cloud
