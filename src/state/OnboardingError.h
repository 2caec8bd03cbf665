#pragma once

#include "platform/Error.h"

namespace hourlet::state {

// What can go wrong while connecting the Things 3 folder.
class OnboardingError : public Error {
public:
    enum Case { invalidSelection = 0, bookmarkNotSaved = 1, appDataBlocked = 2 };

    // path: the Things 3 database file that appDataBlocked names.
    explicit OnboardingError(Case errorCase, const QString& path = {});
    Case errorCase() const { return m_case; }
    static QString message(Case errorCase, const QString& path = {});

    friend bool operator==(const OnboardingError& a, const OnboardingError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace hourlet::state
