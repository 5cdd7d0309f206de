#pragma once
// Helpers of the network manager: the module type a node gets from its
// identity, and the info text that shows a node's identity.
#include <QMap>
#include <QString>

// Walks the map in key order: the first key that reads as a number equal
// to the vendor ID (only for vendor IDs of 2 or more), or that occurs in
// the device name in any case, gives the type; else the "default" entry;
// else an empty text.
QString netManagerModuleType(const QMap<QString, QString> &projectTypes, quint32 vendorId, const QString &deviceName);

// "Node %1: %6, SwVer %7, VendorID %2, ProdId %3, RevNo %4, SerNo %5"
QString netManagerIdentityText(const QString &nodeId, quint32 vendorId, quint32 productCode, quint32 revision,
                               quint32 serial, const QString &deviceName, const QString &softwareVersion);

// The value of one identity read, from its answer line of the identity
// interview: the text after the fourth "," of the answer, empty when the
// read failed (an abort's "error code ...h" or no answer at all).
QString netManagerIdentityValue(const QString &answerLine);
