#include "state/CalendarError.h"

namespace hourlet::state {

CalendarError::CalendarError(Case errorCase) : Error(message(errorCase)), m_case(errorCase) {}

QString CalendarError::message(Case errorCase)
{
    switch (errorCase) {
    case accessDenied:
        return QStringLiteral("Hourlet doesn't have calendar access. Enable it in System Settings \u2192 "
                              "Privacy & Security \u2192 Calendars, then turn \"Show calendar events\" back on.");
    }
    return {};
}

} // namespace hourlet::state
