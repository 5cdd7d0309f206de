#pragma once
// A CAN interface module on a host thread, with a probe as its master (the
// panel or a gateway) and one as its slave (the CAN monitor): the module
// rig with the driver factory given before the start.
#include "can/frame/canframe.h"
#include "can/interface/caninterfacekeys.h"
#include "can/interface/torkmodcaninterface.h"
#include "can/torkcandriverfactory.h"
#include "support/modulerig.h"

#include <QMap>

#include <memory>

class CanInterfaceRig : public ModuleRig<TorkModCanInterface>
{
public:
    explicit CanInterfaceRig(const QMap<QString, QString> &properties,
                             std::shared_ptr<const TorkCanDriverFactory> factory = nullptr,
                             const QString &type = QStringLiteral("canusb"))
        : ModuleRig<TorkModCanInterface>(QStringLiteral("can1"), type, properties, [&factory](TorkModCanInterface *m) {
              if (factory)
                  m->setDriverFactory(std::move(factory));
          })
    {
    }

    static int countId(const Probe &probe, int id)
    {
        int n = 0;
        for (const TorkMessage &m : probe.received)
            n += m.id == id ? 1 : 0;
        return n;
    }

    // Frames (TM_CAN_FRAME) a probe received as frame lines without time
    // stamp, with their state: "581h,8,...|3".
    static QStringList frames(const Probe &probe)
    {
        QStringList out;
        for (const TorkMessage &m : probe.received) {
            if (m.type != TM_CAN_FRAME)
                continue;
            QString text;
            canFrameToText(m.data.toByteArray(), text);
            out.append(text.section(QLatin1Char(','), 0, 2) + QLatin1Char('|') + QString::number(m.status));
        }
        return out;
    }
};
