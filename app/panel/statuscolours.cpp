#include "app/panel/statuscolours.h"

QString runtimeStatusStyleSheet(int status)
{
    if (status == 0)
        return QStringLiteral("color:black");
    if (status < 1000)
        return QStringLiteral("background-color: #5EBE37; color:black");
    if (status < 2000)
        return QStringLiteral("background-color: #FEE600; color:black");
    return QStringLiteral("background-color: #FF6052; color:black");
}
