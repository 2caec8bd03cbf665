/*
 * Declares an Error subclass for refused calendar access that carries its case. Each case has one
 * fixed message, so equality compares the case alone.
 */
#pragma once

#include "platform/Error.h"

namespace hourlet::state {

// Calendar access was refused.
class CalendarError : public Error {
public:
    enum Case { accessDenied = 0 };

    explicit CalendarError(Case errorCase = accessDenied);
    Case errorCase() const { return m_case; }
    static QString message(Case errorCase);

    friend bool operator==(const CalendarError& a, const CalendarError& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace hourlet::state
