#pragma once
// Project file texts for tests that load a project: the project item around
// the modules, one module element, the CAN interface module on the loopback
// adapter server, and a folder of the test's own for them.
#include <QList>
#include <QPair>
#include <QString>

// Property elements in their order: {"NodeId", "1"} is <NodeId>1</NodeId>.
using ProjectProperties = QList<QPair<QString, QString>>;

// The project file around the modules' elements. "noupdate" keeps the
// project information as it is when the project is saved.
QString projectText(const QString &modules, const QString &label = QStringLiteral("Bench"));

// <module type=".." label=".." description="..">, its properties and what
// goes inside (documents, sub-modules), closed.
QString moduleXml(const QString &type, const QString &label, const ProjectProperties &properties = {},
                  const QString &inner = QString(), const QString &description = QString());

// The CAN interface module on the loopback adapter server at that address
// ("127.0.0.1:port"), at 500 kbit/s.
QString canInterfaceXml(const QString &serverAddress, const QString &type = QStringLiteral("canusb"),
                        const QString &label = QStringLiteral("CAN Interface"));

// A positioning drive module ("drive_canopen") of that node ID, and more
// properties after it.
QString driveModuleXml(const QString &label, int nodeId, const ProjectProperties &more = {},
                       const QString &inner = QString());

// A new folder below the test's home folder, named after the stem and a
// running number; empty when it cannot be made.
QString newTestFolder(const QString &stem);
