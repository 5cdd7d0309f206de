#pragma once
// The real chain for node and drive module tests: a probe as the module's
// master (the panel), the module, the CANopen gateway that the host
// inserts when the CAN interface is linked below the module, a CAN
// interface module on the ULVEX network driver, the loopback adapter
// server on 127.0.0.1, and a simulated CANopen device on its frame hook.
#include "can/interface/torkmodcaninterface.h"
#include "canopen/torkmodnode.h"
#include "core/runtime_rig.h"
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <functional>

class NodeRig
{
public:
    // The device defaults to a plain simulated device with node ID 5; the
    // CAN interface module has the type canType ("canusb", "quendal").
    explicit NodeRig(TorkModNode *module = new TorkModNode, const QString &type = QStringLiteral("nodeconfig"),
                     std::shared_ptr<SimCanOpenDevice> simDevice = nullptr,
                     const QString &canType = QStringLiteral("canusb"))
    {
        EXPECT_TRUE(server.start());
        bus.attach(server);
        device = simDevice ? std::move(simDevice) : std::make_shared<SimCanOpenDevice>(5);
        bus.addDevice(device);
        can = host.add(new TorkModCanInterface);
        can->setIdentity(QStringLiteral("can1"), canType, QString());
        can->setProperty(QStringLiteral("Port"), QStringLiteral("ulvexnet:") + server.address());
        can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
        node = host.add(module);
        node->setIdentity(QStringLiteral("node1"), type, QString());
        HostRig::attachAsMaster(&panel, node);
    }

    // Starts both modules and links the CAN interface below the node, which
    // inserts the gateway.
    void start()
    {
        host.start(can);
        host.start(node);
        host.inHost([this] { node->addSlave(can); });
    }

    TorkMessage send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg = request(type, data);
        panel.send(msg);
        return msg;
    }

    // The first message to the master with the id of sent that is no request.
    TorkMessage answerTo(const TorkMessage &sent, int timeoutMs = 20000)
    {
        TorkMessage out;
        const bool ok = waitUntil(
            [&] {
                for (const TorkMessage &m : panel.received)
                    if (m.id == sent.id && m.status != TS_REQUEST) {
                        out = m;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        if (!ok)
            ADD_FAILURE() << "no answer to " << sent.toString().toStdString();
        return out;
    }

    // Every message to the master with the id of sent that is no request.
    QList<TorkMessage> answersTo(const TorkMessage &sent) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : panel.received)
            if (m.id == sent.id && m.status != TS_REQUEST)
                out.append(m);
        return out;
    }

    QList<TorkMessage> receivedOfType(int type) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : panel.received)
            if (m.type == type)
                out.append(m);
        return out;
    }

    // The payloads of the info texts the master was sent, in order.
    QStringList infoTexts() const
    {
        QStringList out;
        for (const TorkMessage &m : receivedOfType(TM_INFOTEXT))
            out.append(m.data.toString());
        return out;
    }

    bool waitInfo(const QString &info, int timeoutMs = 20000)
    {
        return waitUntil([&] { return node->runtimeInfo() == info; }, timeoutMs);
    }

    bool waitStatus(int status, int timeoutMs = 20000)
    {
        return waitUntil([&] { return node->runtimeStatus() == status; }, timeoutMs);
    }

    // Waits for a message to the master that satisfies pred.
    bool waitMessage(const std::function<bool(const TorkMessage &)> &pred, int timeoutMs = 20000)
    {
        return waitUntil(
            [&] {
                for (const TorkMessage &m : panel.received)
                    if (pred(m))
                        return true;
                return false;
            },
            timeoutMs);
    }

    // Declared so that the modules go first and the devices last.
    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
    std::shared_ptr<SimCanOpenDevice> device;
    Probe panel;
    HostRig host;
    TorkModCanInterface *can = nullptr;
    TorkModNode *node = nullptr;
};
