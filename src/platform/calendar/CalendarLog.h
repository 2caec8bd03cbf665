#pragma once

#include <QLoggingCategory>

// What the calendar store skips or gives up on: "com.dayslab.DayslabForThings3.calendar".
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)
