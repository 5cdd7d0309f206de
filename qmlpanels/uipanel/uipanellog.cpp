/*
 * Defines the logging category for the UI panel's messages.
 */
#include "qmlpanels/uipanel/uipanellog.h"

Q_LOGGING_CATEGORY(lcUiPanel, "torkwin.qmlpanels.uipanel")
