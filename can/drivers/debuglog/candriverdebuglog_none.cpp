// Builds without the application's debug log write no driver logs.
#include "can/drivers/candriverdebuglog.h"

#include <QSettings>

int canDriverDebugMode()
{
    return QSettings().value(QStringLiteral("DebugMode")).toInt();
}

QObject *openCanDriverDebugLog(const QString &)
{
    return nullptr;
}

void writeCanDriverDebugLog(QObject *, const QString &) {}
