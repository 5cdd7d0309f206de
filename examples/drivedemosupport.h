#pragma once
// What the drive demonstrations share: their output, a quiet message
// handler, the program types they register and the project they load (a
// CAN interface module on the loopback adapter server with a drive module
// of the given node ID above it).
#include "can/interface/torkmodcaninterface.h"
#include "canopen/canopentypes.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "project/torktyperegistry.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace drivedemo {

inline QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Only what the demo prints itself reaches the terminal.
inline void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        QTextStream(stderr) << text << "\n";
}

inline int fail(const char *what)
{
    out() << "FAILED: " << what << "\n";
    out().flush();
    return 1;
}

inline void registerTypes()
{
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    TorkTypeRegistry::instance().registerModule(
        QStringLiteral("canusb"), [](QObject *parent) -> TorkModule * { return new TorkModCanInterface(parent); });
    registerCanOpenTypes();
}

// Writes the project into folder; answers its path, or an empty text when
// it cannot be written.
inline QString writeProject(const QString &folder, const QString &name, const QString &serverAddress, int nodeId)
{
    static const char *const text = R"(<?xml version="1.0" encoding="UTF-8"?>
<TorkwinProject>
 <projectinfo></projectinfo>
 <guistate></guistate>
 <module type="project" label="Project Home">
  <module type="canusb" label="CAN Interface">
   <properties>
    <Port>ulvexnet:%1</Port>
    <Baudrate>500K</Baudrate>
   </properties>
  </module>
  <module type="drive_canopen" label="Drive01">
   <properties>
    <NodeId>%2</NodeId>
   </properties>
  </module>
 </module>
</TorkwinProject>
)";
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)
        || file.write(QString::fromLatin1(text).arg(serverAddress).arg(nodeId).toUtf8()) < 0 || !file.flush())
        return QString();
    return path;
}

} // namespace drivedemo
