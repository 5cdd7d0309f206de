/*
 * Defines the Qt logging category that panel code writes its messages under.
 */
#include "app/panel/panellog.h"

Q_LOGGING_CATEGORY(lcPanel, "torkwin.app.panel")
