/*
 * Chooses module types and handles identity texts for the network scan, working only on its
 * arguments. Missing values come back as empty strings.
 */
#include "canopen/netmanagertexts.h"

#include "can/frame/numbertext.h"

#include <QCoreApplication>
#include <QRegularExpression>

QString netManagerModuleType(const QMap<QString, QString> &projectTypes, quint32 vendorId, const QString &deviceName)
{
    // The first match in key order wins, so "100" is tried before "drive".
    for (auto it = projectTypes.cbegin(); it != projectTypes.cend(); ++it) {
        bool ok = false;
        // Vendor IDs are unsigned 32-bit values; a key written as a
        // negative number names the same bits.
        quint32 key = parseUnsignedNumber(it.key(), &ok);
        if (!ok)
            key = quint32(parseSignedNumber(it.key(), &ok));
        // Vendor IDs 0 and 1 never match by number; 0 is also what a failed read yields.
        if (vendorId >= 2 && ok && key == vendorId)
            return it.value();
        if (deviceName.contains(it.key(), Qt::CaseInsensitive))
            return it.value();
    }
    return projectTypes.value(QStringLiteral("default"));
}

QString netManagerIdentityText(const QString &nodeId, quint32 vendorId, quint32 productCode, quint32 revision,
                               quint32 serial, const QString &deviceName, const QString &softwareVersion)
{
    // Pads to four digits without cutting: 12h gives "0012", 12345h gives "12345".
    const auto hex = [](quint32 n) { return QString::number(n, 16).rightJustified(4, QLatin1Char('0')); };
    return QCoreApplication::translate("TorkModNetManager",
                                       "Node %1: %6, SwVer %7, VendorID %2, ProdId %3, RevNo %4, SerNo %5")
        .arg(nodeId, hex(vendorId), hex(productCode), QString::number(revision), QString::number(serial), deviceName,
             softwareVersion);
}

QString netManagerIdentityValue(const QString &answerLine)
{
    static const QRegularExpression failed(QStringLiteral("^error code [0-9a-f]{8}h$"));
    // Skips the four colon-separated fields of the step, then four comma-separated ones. The rest
    // is kept whole, so a device name may itself contain colons or commas.
    const QString answer = answerLine.section(QLatin1Char(':'), 4);
    if (answer.count(QLatin1Char(',')) < 4)
        return QString();
    const QString value = answer.section(QLatin1Char(','), 4);
    return failed.match(value).hasMatch() ? QString() : value;
}
