/*
 * Defines the Qt logging category lcCanMonitor under its filterable name.
 */
#include "can/monitor/canmonitorlog.h"

Q_LOGGING_CATEGORY(lcCanMonitor, "torkwin.can.monitor")
