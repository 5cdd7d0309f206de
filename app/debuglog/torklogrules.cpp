/*
 * Builds one rule text in which debug and info lines follow the mode while warnings stay on, and
 * hands it to Qt for the whole process. Negative modes count as 0.
 */
#include "app/debuglog/torklogrules.h"

#include <QLoggingCategory>

QString torkLogRules(int debugMode)
{
    const QLatin1String on(debugMode > 0 ? "true" : "false");
    return QLatin1String("torkwin.*.debug=") + on + QLatin1String("\ntorkwin.*.info=") + on
        + QLatin1String("\ntorkwin.*.warning=true\n");
}

void applyTorkLogRules(int debugMode)
{
    QLoggingCategory::setFilterRules(torkLogRules(debugMode));
}
