#pragma once

#include "platform/Error.h"

namespace hourlet::state {

// Sync cannot run now; it resumes by itself.
class SyncError : public Error {
public:
    enum Case { iCloudUnavailable = 0, accountChanged = 1 };

    explicit SyncError(Case errorCase);
    Case errorCase() const { return m_case; }
    static QString message(Case errorCase);

    friend bool operator==(const SyncError& a, const SyncError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace hourlet::state
