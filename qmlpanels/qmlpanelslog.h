#pragma once
// The logging category of the QML panels ("torkwin.qmlpanels"). Its debug
// lines follow the program's debug mode (app/debuglog/torklogrules.h);
// warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQmlPanels)
