#pragma once
// The logging category of the module runtime ("torkwin.core"). Its debug
// lines are switched by the program's debug mode (app/debuglog/
// torklogrules.h); warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
