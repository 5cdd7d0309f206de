/*
 * Defines the logging category lcCanopen, filtered by the name torkwin.canopen.
 */
#include "canopen/canopenlog.h"

Q_LOGGING_CATEGORY(lcCanopen, "torkwin.canopen")
