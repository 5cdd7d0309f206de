#pragma once
// The chain the CANopen benchmarks run through: a master's messages ->
// CANopen gateway -> CAN interface module -> network adapter driver ->
// loopback adapter server -> simulated CANopen devices. The modules live
// in a host thread of their own; every message the gateway sends its
// master goes to the observer, in that host thread. The module threads are
// named "bench_gateway" and "bench_can".
#include "can/interface/torkmodcaninterface.h"
#include "canopen/torkmodcanopengateway.h"
#include "core/torkmodule.h"
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

class GatewayChain
{
public:
    using Observer = std::function<void(const TorkMessage &)>;

    // qr: the maker's network adapter ("net:", transmitted frames echoed)
    // instead of the ULVEX one.
    explicit GatewayChain(bool qr = false) : m_qr(qr) {}

    ~GatewayChain()
    {
        if (!m_gateway)
            return;
        TorkModCanInterface *can = m_can;
        TorkModCanOpenGateway *gateway = m_gateway;
        QMetaObject::invokeMethod(
            m_gateway,
            [can, gateway] {
                TorkModule::shutdownAndDelete(gateway);
                TorkModule::shutdownAndDelete(can);
            },
            Qt::BlockingQueuedConnection);
        m_host.quit();
        m_host.wait();
    }

    // Add the devices before open().
    SimCanOpenBus &bus() { return m_bus; }
    AsciiCanAdapterServer &server() { return m_server; }
    TorkModCanOpenGateway *gateway() const { return m_gateway; }

    // Starts the server and the modules and opens the CAN interface at the
    // bit rate ("1M"); true when it opened.
    bool open(Observer observer, const QString &bitRate = QStringLiteral("1M"), int timeoutMs = 30000)
    {
        m_observer = std::move(observer);
        m_server.setQrMode(m_qr);
        if (!m_server.start())
            return false;
        m_bus.attach(m_server);
        m_host.start();
        m_can = new TorkModCanInterface;
        m_can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        m_can->setObjectName(QStringLiteral("bench_can"));
        m_can->setProperty(QStringLiteral("Port"),
                           (m_qr ? QStringLiteral("net:") : QStringLiteral("ulvexnet:")) + m_server.address());
        m_can->setProperty(QStringLiteral("Baudrate"), bitRate);
        m_gateway = new TorkModCanOpenGateway;
        m_gateway->setVia(QStringLiteral("node1"), QStringLiteral("can1"), QStringLiteral("canusb"));
        m_gateway->setObjectName(QStringLiteral("bench_gateway"));
        m_can->moveToThread(&m_host);
        m_gateway->moveToThread(&m_host);
        QObject::connect(m_gateway, &TorkModule::masterOut, m_can, &TorkModule::slaveIn);
        QObject::connect(m_can, &TorkModule::slaveOut, m_gateway, &TorkModule::masterIn);
        QObject::connect(
            m_gateway, &TorkModule::slaveOut, m_gateway, [this](const TorkMessage &msg) { take(msg); },
            Qt::DirectConnection);
        m_can->start();
        m_gateway->start();
        TorkMessage open(TM_COMM_OPEN, TS_REQUEST);
        open.setSource(QStringLiteral("node1"));
        std::unique_lock<std::mutex> lock(m_mutex);
        m_openId = open.id;
        lock.unlock();
        send(open);
        lock.lock();
        return m_opened.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_openState != 0; })
            && m_openState == TS_ANSWER;
    }

    // To the gateway, as from its master.
    void send(const TorkMessage &msg)
    {
        TorkModCanOpenGateway *gateway = m_gateway;
        QMetaObject::invokeMethod(
            gateway, [gateway, msg] { gateway->slaveIn(msg); }, Qt::QueuedConnection);
    }

private:
    void take(const TorkMessage &msg)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (msg.id == m_openId && msg.status != TS_REQUEST) {
                m_openState = msg.status;
                m_opened.notify_all();
                return;
            }
        }
        if (m_observer)
            m_observer(msg);
    }

    bool m_qr;
    SimCanOpenBus m_bus;
    AsciiCanAdapterServer m_server;
    QThread m_host;
    TorkModCanInterface *m_can = nullptr;
    TorkModCanOpenGateway *m_gateway = nullptr;
    Observer m_observer;

    std::mutex m_mutex;
    std::condition_variable m_opened;
    int m_openId = -1;
    int m_openState = 0;
};
