/*
 * Defines the three categories declared in Logging.h, each filterable by its own name.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcStore, "com.dayslab.DayslabForThings3.store")
Q_LOGGING_CATEGORY(lcSync, "com.dayslab.DayslabForThings3.sync")
Q_LOGGING_CATEGORY(lcThings3, "com.dayslab.DayslabForThings3.things3")
