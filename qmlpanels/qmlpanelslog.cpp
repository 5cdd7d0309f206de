/*
 * Defines the category object that the header declares for its users.
 */
#include "qmlpanels/qmlpanelslog.h"

Q_LOGGING_CATEGORY(lcQmlPanels, "torkwin.qmlpanels")
