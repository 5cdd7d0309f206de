#pragma once
// How masters get a CANopen gateway on their links to CAN interfaces.
#include <QString>

class QObject;
class TorkModule;

// A new gateway, for the via mechanism of the module host.
TorkModule *createCanOpenGateway(QObject *parent = nullptr);

// Enters createCanOpenGateway as the module's via creator for the slave
// type unless one is entered already; true when it was entered. Masters
// call it for "canusb", "quendal" and "ethernet".
bool registerCanOpenGatewayVia(TorkModule *module, const QString &slaveType);
