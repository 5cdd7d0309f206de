#pragma once
// The logging rules of a debug mode. The program's own categories
// ("torkwin.*", one per folder) write warnings and worse at debug mode 0,
// so standard error stays quiet in normal use; from mode 1 on their debug
// and info lines pass too. QT_LOGGING_RULES still overrides both.
#include <QString>

// The filter rules text for QLoggingCategory::setFilterRules.
QString torkLogRules(int debugMode);
// Applies torkLogRules(debugMode) to the process.
void applyTorkLogRules(int debugMode);
