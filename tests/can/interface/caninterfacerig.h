#pragma once
// A CAN interface module on a host thread, with a probe as its master (the
// panel or a gateway) and one as its slave (the CAN monitor).
#include "can/frame/canframe.h"
#include "can/interface/torkmodcaninterface.h"
#include "can/torkcandriverfactory.h"
#include "core/runtime_rig.h"
#include "support/testenv.h"

#include <QMap>

#include <memory>

class CanInterfaceRig
{
public:
    explicit CanInterfaceRig(const QMap<QString, QString> &properties,
                             std::shared_ptr<const TorkCanDriverFactory> factory = nullptr,
                             const QString &type = QStringLiteral("canusb"))
    {
        module = host.add(new TorkModCanInterface);
        module->setIdentity(QStringLiteral("can1"), type, QString());
        if (factory)
            module->setDriverFactory(std::move(factory));
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            module->setProperty(it.key(), it.value());
        HostRig::attachAsMaster(&master, module);
        HostRig::attachAsSlave(&slave, module);
        host.start(module);
    }

    TorkMessage send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg = request(type, data);
        msg.setSource(QStringLiteral("GUI"));
        master.send(msg);
        return msg;
    }

    // The first message from the module that carries this id and is no
    // longer a request.
    bool waitAnswer(int id, TorkMessage *out = nullptr, int timeoutMs = 15000)
    {
        const TorkMessage *found = nullptr;
        const bool ok = waitUntil(
            [&] {
                for (const TorkMessage &m : master.received) {
                    if (m.id == id && m.status != TS_REQUEST) {
                        found = &m;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        if (ok && out)
            *out = *found;
        return ok;
    }

    static int countId(const Probe &probe, int id)
    {
        int n = 0;
        for (const TorkMessage &m : probe.received)
            n += m.id == id ? 1 : 0;
        return n;
    }

    bool waitStatus(int status, int timeoutMs = 15000)
    {
        return waitUntil([&] { return lastStatus() == status; }, timeoutMs);
    }

    int lastStatus() const
    {
        for (int i = master.received.size() - 1; i >= 0; --i) {
            if (master.received.at(i).type == TM_STATUS)
                return master.received.at(i).data.toInt();
        }
        return -1;
    }

    QStringList infos() const
    {
        QStringList out;
        for (const TorkMessage &m : master.received) {
            if (m.type == TM_INFOTEXT)
                out.append(m.data.toString());
        }
        return out;
    }

    bool waitInfo(const QString &text, int timeoutMs = 15000)
    {
        return waitUntil([&] { return infos().contains(text); }, timeoutMs);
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

    Probe master;
    Probe slave;
    HostRig host;
    TorkModCanInterface *module = nullptr;
};
