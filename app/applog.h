#pragma once
// The logging category of the program and its main window ("torkwin.app"). Its debug
// lines follow the program's debug mode (app/debuglog/torklogrules.h);
// warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
