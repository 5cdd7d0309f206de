/*
 * Defines the logging category that project code uses, named "torkwin.project".
 */
#include "project/projectlog.h"

Q_LOGGING_CATEGORY(lcProject, "torkwin.project")
