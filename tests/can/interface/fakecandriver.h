#pragma once
// A scriptable CAN adapter driver for the CAN interface module's tests,
// made through a factory of its own: it records which driver classes were
// created and opened with which port, opens or fails as told, delivers the
// frames a test pushes and keeps the frames the module transmits. Nothing
// is ever dialled.
//
// The driver lives in the module thread; the test reaches it through the
// shared FakeCanBus, under its lock.
#include "can/drivers/torkabstractcandriver.h"
#include "can/frame/canframe.h"
#include "can/torkcandriverfactory.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <deque>
#include <memory>
#include <mutex>

struct FakeCanBus {
    mutable std::mutex mutex;
    QSet<QString> opens; // driver classes whose open succeeds
    QStringList log; // "create Class", "open Class port=P rate=R"
    std::deque<QByteArray> toReceive;
    QVector<QByteArray> transmitted;
    bool echoes = false; // the adapter reports transmitted frames itself
    bool dead = false; // the device is gone for good
    int capacity = 16;
    QString hardwareVersion;

    void setOpens(const QStringList &classes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        opens = QSet<QString>(classes.begin(), classes.end());
    }
    QStringList takeLog()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out = log;
        log.clear();
        return out;
    }
    void push(const QByteArray &frame)
    {
        std::lock_guard<std::mutex> lock(mutex);
        toReceive.push_back(frame);
    }
    int transmittedCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return transmitted.size();
    }
    void setDead(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        dead = on;
    }
};

class FakeCanDriver : public TorkAbstractCanDriver
{
public:
    FakeCanDriver(const QString &className, std::shared_ptr<FakeCanBus> bus) : m_class(className), m_bus(std::move(bus))
    {
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        m_bus->log.append(QStringLiteral("create ") + m_class);
        m_rx.resize(m_bus->capacity);
    }

    bool open(const QString &port, int bitRate, int, int, int) override
    {
        close();
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        m_bus->log.append(QStringLiteral("open %1 port=%2 rate=%3").arg(m_class, port).arg(bitRate));
        m_open = m_bus->opens.contains(m_class);
        m_alive = m_open;
        return m_open;
    }
    void close() override
    {
        if (!m_open)
            return;
        m_open = false;
        m_alive = true;
    }
    bool read(int *count) override
    {
        *count = 0;
        if (!m_open)
            return false;
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        while (*count < m_rx.size() && !m_bus->toReceive.empty()) {
            m_rx[*count] = m_bus->toReceive.front();
            m_bus->toReceive.pop_front();
            ++*count;
        }
        return isAliveLocked();
    }
    bool frame(int index, QByteArray *out) override
    {
        if (index < 0 || index >= m_rx.size())
            return false;
        *out = m_rx[index];
        return true;
    }
    bool queue(QByteArray &frame) override
    {
        if (!m_open || frame.size() != CanFrame::RecordSize)
            return false;
        m_tx.append(frame);
        return true;
    }
    bool flush() override
    {
        if (!m_open || m_tx.isEmpty())
            return false;
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        for (QByteArray f : m_tx) {
            m_bus->transmitted.append(f);
            if (m_bus->echoes) {
                f[CanFrame::OffFlags] = char(quint8(f[CanFrame::OffFlags]) | CanFrame::FlagEcho);
                m_bus->toReceive.push_back(f);
            }
        }
        m_tx.clear();
        return true;
    }
    bool status(QString *text, int *) override
    {
        text->clear();
        return isAlive();
    }
    QString errorText() override { return isAlive() ? QString() : QStringLiteral("Fake adapter lost"); }
    bool echoesTransmit() override
    {
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        return m_bus->echoes;
    }
    QString hardwareVersion() override
    {
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        return m_bus->hardwareVersion;
    }
    bool isAlive() override
    {
        std::lock_guard<std::mutex> lock(m_bus->mutex);
        return isAliveLocked();
    }
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return m_rx.size(); }

private:
    bool isAliveLocked() const { return m_alive && !m_bus->dead; }

    QString m_class;
    std::shared_ptr<FakeCanBus> m_bus;
    QVector<QByteArray> m_rx;
    QVector<QByteArray> m_tx;
    bool m_open = false;
    bool m_alive = true;
};

// A factory that makes fake drivers for every class the adapter selection
// knows.
inline std::shared_ptr<TorkCanDriverFactory> makeFakeFactory(const std::shared_ptr<FakeCanBus> &bus)
{
    auto factory = std::make_shared<TorkCanDriverFactory>();
    for (const char *name :
         {CanDriverClass::Simulator, CanDriverClass::UlvexNet, CanDriverClass::QRNet, CanDriverClass::UlvexFtdi,
          CanDriverClass::Ferrovo, CanDriverClass::Ixxat, CanDriverClass::Datalink, CanDriverClass::Quarra}) {
        const QString className = QLatin1String(name);
        factory->registerDriver(className, [className, bus] { return new FakeCanDriver(className, bus); });
    }
    return factory;
}
