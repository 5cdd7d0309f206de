/*
 * Lists the port names on offer, the fixed ones first and the datalink hardware names after them,
 * and checks the outline of a network adapter address.
 */
#include "can/interface/caninterfaceports.h"

#include "can/drivers/datalinkports.h"

QStringList canInterfacePortNames()
{
    QStringList names{QStringLiteral("ferrovo"), QStringLiteral("quarra"), QStringLiteral("lindquar"),
                      QStringLiteral("ulvex"),   QStringLiteral("net"),    QStringLiteral("ulvexnet"),
                      QStringLiteral("ixxat")};
    names += datalinkHardwareNames();
    return names;
}

bool isValidCanAdapterAddress(const QString &address)
{
    if (!address.contains(QLatin1Char('.')) || !address.contains(QLatin1Char(':')))
        return false;
    bool ok = false;
    const int first = address.section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
    return ok && first >= 1;
}
