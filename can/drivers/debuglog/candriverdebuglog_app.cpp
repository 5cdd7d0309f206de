/*
 * Backs the driver log functions with TorkDebugLog, handed out as a plain QObject; writing to null
 * or to another kind of object does nothing.
 */
#include "can/drivers/candriverdebuglog.h"

#include "app/debuglog/torkdebuglog.h"

#include <QSettings>

int canDriverDebugMode()
{
    return QSettings().value(QStringLiteral("DebugMode")).toInt();
}

QObject *openCanDriverDebugLog(const QString &postfix)
{
    auto *log = new TorkDebugLog();
    log->open(postfix);
    return log;
}

void writeCanDriverDebugLog(QObject *log, const QString &line)
{
    if (auto *debugLog = qobject_cast<TorkDebugLog *>(log))
        debugLog->write(line);
}
