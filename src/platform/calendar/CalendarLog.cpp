/*
 * Defines the logging category that calendar warnings are written to.
 */
#include "platform/calendar/CalendarLog.h"

Q_LOGGING_CATEGORY(lcCalendar, "com.dayslab.DayslabForThings3.calendar")
