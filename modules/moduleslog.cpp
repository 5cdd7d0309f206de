/*
 * Defines the log category the module code writes its warnings to.
 */
#include "modules/moduleslog.h"

Q_LOGGING_CATEGORY(lcModules, "torkwin.modules")
