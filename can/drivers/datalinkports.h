#pragma once
// Port texts of the Datalink adapter families: a port names its family
// first ("peak:1", "kvaser:0"), letter case ignored.
#include <QString>
#include <QStringList>

// The seven hardware families, in the order they are offered.
QStringList datalinkHardwareNames();
// The first family name the trimmed port text starts with (ignoring case),
// as listed; empty when there is none.
QString datalinkHardwareName(const QString &port);
bool isDatalinkPort(const QString &port);
