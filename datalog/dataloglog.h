#pragma once
// The logging category of the data logger, its panels and the shared
// sample objects ("torkwin.datalog"). Its debug lines follow the program's
// debug mode (app/debuglog/torklogrules.h); warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDatalog)
