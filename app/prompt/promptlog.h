#pragma once
// The logging category of the prompt service ("torkwin.app.prompt"). Its debug
// lines follow the program's debug mode (app/debuglog/torklogrules.h);
// warnings always pass.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPrompt)
