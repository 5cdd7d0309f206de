#pragma once
// The logging category of the file helpers ("torkwin.project.files"). Its debug
// lines follow the program's debug mode (app/debuglog/torklogrules.h);
// warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFiles)
