#pragma once
// Port texts of the CAN interface module.
#include <QString>
#include <QStringList>

// The port names the CAN interface panel offers, in order.
QStringList canInterfacePortNames();

// A network adapter address: its first point-separated field is a decimal
// number of at least 1 and it holds both "." and ":" (192.168.0.100:1001).
bool isValidCanAdapterAddress(const QString &address);
