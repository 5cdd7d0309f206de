#pragma once
// The logging category of downloads and update checks ("torkwin.app.network"). Its debug
// lines follow the program's debug mode (app/debuglog/torklogrules.h);
// warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
