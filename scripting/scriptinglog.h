#pragma once
// The logging category of Python scripting and the automation module
// ("torkwin.scripting"). Its debug lines follow the program's debug mode
// (app/debuglog/torklogrules.h); warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScripting)
