/*
 * Defines the category object; its name puts it under the "torkwin.*" filter rules.
 */
#include "app/network/networklog.h"

Q_LOGGING_CATEGORY(lcNetwork, "torkwin.app.network")
