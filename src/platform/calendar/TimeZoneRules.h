#pragma once

#include "platform/calendar/ExpansionBudget.h"

#include <libical/ical.h>

namespace hourlet::platform::calendar {

// libical lists every change of a file's time zone, from the first its rules give, when the zone
// is first used: a VTIMEZONE whose observance repeats every minute or second would take it
// minutes and gigabytes, with the libical lock held, so that every calendar waited. Spends from
// budget at least what libical would walk for the VTIMEZONEs under root; false when that is more
// than the budget holds.
bool zoneRulesFit(icalcomponent* root, ExpansionBudget& budget);

} // namespace hourlet::platform::calendar
