/*
 * Defines the logging category torkwin.can, declared in the header for CAN messages.
 */
#include "can/canlog.h"

Q_LOGGING_CATEGORY(lcCan, "torkwin.can")
