#pragma once
// The real chain for gateway tests: a probe as the gateway's master, the
// CANopen gateway, a CAN interface module on the ULVEX network driver, the
// loopback adapter server on 127.0.0.1 and simulated CANopen devices on
// its frame hook.
#include "can/interface/torkmodcaninterface.h"
#include "canopen/torkmodcanopengateway.h"
#include "core/runtime_rig.h"
#include "support/asciicanadapterserver.h"
#include "support/modulerig.h"
#include "support/simcanopendevice.h"
#include "support/testenv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

class GatewayRig
{
public:
    // The ULVEX network adapter, or with qr the maker's network adapter
    // (port "net:", transmitted frames echoed).
    explicit GatewayRig(bool qr = false)
    {
        server.setQrMode(qr);
        EXPECT_TRUE(server.start());
        bus.attach(server);
        can = host.add(new TorkModCanInterface);
        can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        can->setProperty(QStringLiteral("Port"),
                         (qr ? QStringLiteral("net:") : QStringLiteral("ulvexnet:")) + server.address());
        can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
        gateway = host.add(new TorkModCanOpenGateway);
        gateway->setVia(QStringLiteral("node1"), QStringLiteral("can1"), QStringLiteral("canusb"));
        HostRig::attachAsMaster(&master, gateway);
        HostRig::link(gateway, can);
        host.start(can);
        host.start(gateway);
    }

    std::shared_ptr<SimCanOpenDevice> addDevice(quint8 node)
    {
        auto device = std::make_shared<SimCanOpenDevice>(node);
        bus.addDevice(device);
        return device;
    }

    // Opens the CAN interface through the gateway.
    bool open()
    {
        TorkMessage msg = request(TM_COMM_OPEN);
        msg.setSource(QStringLiteral("node1"));
        master.send(msg);
        TorkMessage answer;
        return waitAnswer(msg.id, &answer, 30000) && answer.status == TS_ANSWER;
    }

    TorkMessage sendInterview(const QString &script, const QString &source = QStringLiteral("node1"))
    {
        TorkMessage msg = request(TM_INTERVIEW, script);
        msg.setSource(source);
        master.send(msg);
        return msg;
    }

    // The first message to the master with this id that is no request.
    bool waitAnswer(int id, TorkMessage *out = nullptr, int timeoutMs = 20000)
    {
        return waitAnswerIn(master, id, out, timeoutMs);
    }

    // Runs a script and gives its final answer.
    TorkMessage run(const QString &script, int timeoutMs = 20000)
    {
        const TorkMessage sent = sendInterview(script);
        TorkMessage answer;
        if (!waitAnswer(sent.id, &answer, timeoutMs))
            ADD_FAILURE() << "no answer to " << script.toStdString();
        return answer;
    }

    // The result field of the answer line of a one-step interview.
    static QString result(const TorkMessage &answer) { return answer.data.toString().section(QLatin1Char(':'), 4); }

    QList<TorkMessage> ofType(int type) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : master.received)
            if (m.type == type)
                out.append(m);
        return out;
    }

    // Lets queued messages settle.
    static void settle(int ms = 200)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }

    // Declared so that the modules go first and the devices last.
    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
    Probe master;
    HostRig host;
    TorkModCanInterface *can = nullptr;
    TorkModCanOpenGateway *gateway = nullptr;
};
