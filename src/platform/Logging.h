#pragma once

#include <QLoggingCategory>

// The program's log categories; each is "com.dayslab.DayslabForThings3.<area>".
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcThings3)
