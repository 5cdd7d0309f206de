/*
 * Defines the one logging category that the scripting code writes to.
 */
#include "scripting/scriptinglog.h"

Q_LOGGING_CATEGORY(lcScripting, "torkwin.scripting")
