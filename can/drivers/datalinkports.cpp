/*
 * Recognises a Datalink port by comparing the start of its trimmed text with the family names in
 * listed order: " PEAK:1" yields "peak". No separator is required after the name, so "peak1"
 * matches too.
 */
#include "can/drivers/datalinkports.h"

QStringList datalinkHardwareNames()
{
    return {QStringLiteral("lawicel"), QStringLiteral("peak"), QStringLiteral("kvaser"), QStringLiteral("ems"),
            QStringLiteral("castor"),  QStringLiteral("mhs"),  QStringLiteral("zanthic")};
}

QString datalinkHardwareName(const QString &port)
{
    const QString text = port.trimmed();
    const QStringList names = datalinkHardwareNames();
    for (const QString &name : names) {
        if (text.startsWith(name, Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

bool isDatalinkPort(const QString &port)
{
    return !datalinkHardwareName(port).isEmpty();
}
