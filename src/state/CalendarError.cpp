/*
 * Builds the user-facing text for each calendar error case and passes it to the base Error at
 * construction, keeping the case beside it.
 */
#include "state/CalendarError.h"

namespace hourlet::state {

CalendarError::CalendarError(Case errorCase) : Error(message(errorCase)), m_case(errorCase) {}

QString CalendarError::message(Case errorCase)
{
    switch (errorCase) {
    case accessDenied:
        return QStringLiteral("Hourlet doesn't have calendar access. Make the calendar folders it reads, "
                              "~/.calendars/ and ~/.local/share/evolution/calendar/, readable for your user, "
                              "then turn \"Show calendar events\" back on.");
    }
    // Only a value outside the enum gets here, and it gets an empty message.
    return {};
}

} // namespace hourlet::state
