/*
 * Serves any number of loopback TCP clients as adapters on one simulated bus, from a thread of its
 * own. The Worker owns the sockets, channels and timer and touches them only on that thread.
 * Public methods either read and write Shared under its mutex or have the Worker run a call
 * through its event loop. Bytes from a client pass through its channel, are logged, answered and
 * shown to the observer, and the resulting frames go to the other clients and the handler. A timer
 * adds generated frames at the set rate.
 */
#include "support/asciicanadapterserver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <map>
#include <mutex>

// Everything the test thread reads or sets, under one lock.
struct AsciiCanAdapterServer::Shared {
    mutable std::mutex mutex;
    // From here to observer the test side writes, and the worker copies the values out under the
    // lock before using them.
    AsciiCanAdapterChannel::Settings settings;
    double rate = 0;
    CanFrameRecord generated;
    bool numbered = false;
    FrameHandler handler;
    ReceiveObserver observer;

    quint16 port = 0;
    bool listening = false;
    // Never goes down and doubles as the next connection's id, so ids stay unique across a
    // restart.
    int accepted = 0;
    int live = 0;
    // Kept after a connection ends, like generatedCount; open and bitRateCode lose their entry
    // then.
    std::map<int, QByteArray> received;
    std::map<int, quint64> generatedCount;
    std::map<int, bool> open;
    std::map<int, int> bitRateCode;
    QVector<CanFrameRecord> frames;
};

class AsciiCanAdapterServer::Worker : public QObject
{
public:
    explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { m_clock.start(); }

    bool startListening(quint16 port)
    {
        // Drops the old listener and its connections first, so the same port can be bound again.
        stopListening();
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, port)) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // Made here and not in the constructor, because it must belong to the thread
        // startListening runs on. It is reused by later starts.
        if (!m_timer) {
            m_timer = new QTimer(this);
            m_timer->setTimerType(Qt::PreciseTimer);
            m_timer->setInterval(1);
            QObject::connect(m_timer, &QTimer::timeout, this, [this] { generate(); });
        }
        {
            // The block ends before applyFrameRate, which locks the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            // The real port, which differs from the requested one when that was 0 and the system
            // chose.
            m_shared->port = m_server->serverPort();
            m_shared->listening = true;
        }
        applyFrameRate();
        return true;
    }

    // The generator's tick runs only while there is something to generate:
    // an idle server costs no time of the machine it measures.
    void applyFrameRate()
    {
        double rate;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            rate = m_shared->rate;
        }
        // Before the first start there is no timer; the rate waits in Shared until startListening
        // calls this again.
        if (!m_timer || !m_server)
            return;
        // A running timer is left alone, since generate reads the current rate at every tick.
        if (rate > 0 && !m_timer->isActive())
            m_timer->start();
        else if (rate <= 0)
            m_timer->stop();
    }

    void stopListening()
    {
        if (m_timer)
            m_timer->stop();
        if (m_server) {
            m_server->close();
            delete m_server;
            m_server = nullptr;
        }
        for (auto &c : m_conns) {
            // Has to come before abort, which emits disconnected at once: drop would then erase
            // the entry this loop stands on.
            c.second.socket->disconnect(this);
            c.second.socket->abort();
            c.second.socket->deleteLater();
        }
        m_conns.clear();
        // port, received and the counts are kept, so a test can still read them and restart finds
        // its port.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->listening = false;
        m_shared->live = 0;
        m_shared->open.clear();
        m_shared->bitRateCode.clear();
    }

    void applySettings()
    {
        AsciiCanAdapterChannel::Settings s;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            s = m_shared->settings;
        }
        // Only reaches connections that exist now; accept gives later ones their settings.
        for (auto &c : m_conns)
            c.second.channel.setSettings(s);
    }

    // flush: out now rather than in the next turn of the event loop.
    void putOnBus(const CanFrameRecord &frame, int except = -1, bool flush = true)
    {
        // One time stamp for all receivers. The default except of -1 matches nobody, as ids start
        // at 0.
        const quint16 now = this->now();
        for (auto &c : m_conns) {
            if (c.first == except)
                continue;
            QByteArray line;
            if (c.second.channel.appendFrame(frame, now, line)) {
                c.second.socket->write(line);
                if (flush)
                    c.second.socket->flush();
            }
        }
    }

    void sendRaw(const QByteArray &bytes)
    {
        // Goes to closed channels too and skips the frame format, so a test can send arbitrary
        // bytes.
        for (auto &c : m_conns)
            c.second.socket->write(bytes);
    }

private:
    struct Conn {
        QTcpSocket *socket = nullptr;
        AsciiCanAdapterChannel channel;
        bool wasOpen = false;
        QElapsedTimer openClock;
        quint64 generated = 0;
    };

    // Wraps every 65536 ms: 70000 ms reads as 4464.
    quint16 now() const { return quint16(m_clock.elapsed()); }

    // A connection's generator count starts when its channel opens.
    static void noteOpen(Conn &c)
    {
        const bool open = c.channel.isOpen();
        // Acts only on the change from closed to open, so repeated calls on an open channel do not
        // restart its count.
        if (open && !c.wasOpen) {
            c.openClock.start();
            c.generated = 0;
        }
        c.wasOpen = open;
    }

    void accept()
    {
        // Takes every waiting connection, as several may be queued by the time this runs.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            int id;
            AsciiCanAdapterChannel::Settings s;
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                id = m_shared->accepted++;
                ++m_shared->live;
                m_shared->received[id];
                m_shared->open[id] = false;
                m_shared->bitRateCode[id] = -1;
                s = m_shared->settings;
            }
            // The socket starts as a child of the server. Without a new parent it would be deleted
            // with the server in stopListening, which still uses it afterwards.
            socket->setParent(this);
            // Switches off the delay TCP applies to small packets, which would distort the timing
            // of short answers.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Conn &c = m_conns[id];
            c.socket = socket;
            c.channel.setSettings(s);
            // Captures the id and not the entry, so a signal that comes after the entry is erased
            // finds nothing and returns.
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, id] { readFrom(id); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
        }
    }

    void drop(int id)
    {
        auto it = m_conns.find(id);
        if (it == m_conns.end())
            return;
        // Not deleted directly, because this runs inside the socket's own disconnected signal.
        it->second.socket->deleteLater();
        m_conns.erase(it);
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        --m_shared->live;
        m_shared->open.erase(id);
        m_shared->bitRateCode.erase(id);
    }

    void readFrom(int id)
    {
        auto it = m_conns.find(id);
        if (it == m_conns.end())
            return;
        Conn &c = it->second;
        const QByteArray bytes = c.socket->readAll();
        QByteArray reply;
        QVector<CanFrameRecord> framesIn;
        c.channel.receive(bytes, now(), reply, framesIn);
        // Done right after the command, so the generator's clock starts at the opening and not at
        // the next tick.
        noteOpen(c);

        // Copied under the lock and called outside it, so they may use getters that lock the same
        // mutex. They run on the worker's thread and must not call stop, sendFrame or other
        // methods that block on that thread.
        FrameHandler handler;
        ReceiveObserver observer;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->received[id].append(bytes);
            m_shared->frames += framesIn;
            m_shared->open[id] = c.channel.isOpen();
            m_shared->bitRateCode[id] = c.channel.bitRateCode();
            handler = m_shared->handler;
            observer = m_shared->observer;
        }
        if (!reply.isEmpty())
            c.socket->write(reply);
        if (observer)
            observer(id, bytes);
        for (const CanFrameRecord &f : framesIn) {
            // The sender is left out, as its channel has already answered it; the handler's frames
            // go to everyone, the sender included.
            putOnBus(f, id, false);
            if (handler) {
                QVector<CanFrameRecord> out;
                handler(id, f, out);
                for (const CanFrameRecord &o : out)
                    putOnBus(o, -1, false);
            }
        }
        // Everything this input caused leaves now, after it is on record
        // (a host that has its answer finds its command in the log), rather
        // than in the next turn of the event loop.
        for (auto &conn : m_conns)
            conn.second.socket->flush();
    }

    void generate()
    {
        double rate;
        CanFrameRecord frame;
        bool numbered;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            rate = m_shared->rate;
            frame = m_shared->generated;
            numbered = m_shared->numbered;
        }
        const quint16 now = this->now();
        for (auto &entry : m_conns) {
            Conn &c = entry.second;
            noteOpen(c);
            if (!c.wasOpen || rate <= 0)
                continue;
            // Counts from the time since opening and not from ticks, so late ticks are made up. At
            // 2500 frames per second, 10.5 ms give 26; with 24 already sent, two go out now. A new
            // rate is applied to the whole time since opening.
            const quint64 due = quint64(std::floor(double(c.openClock.nsecsElapsed()) * 1e-9 * rate));
            // After the rate is lowered nothing is sent until the new count overtakes the old:
            // 1000 frames sent in 1 s, then 500 per second, means silence until 2 s.
            if (due <= c.generated)
                continue;
            QByteArray lines;
            // The longest line is 31 bytes: letter, 8 id digits, length, 16 data digits, 4 time
            // digits and CR.
            lines.reserve(int(due - c.generated) * 32);
            for (; c.generated < due; ++c.generated) {
                if (numbered) {
                    // The count starts at 0 and is stored lowest byte first: 258 becomes 02 01 00
                    // 00. Shorter frames are lengthened to hold it.
                    const quint32 n = quint32(c.generated);
                    frame.data[0] = quint8(n);
                    frame.data[1] = quint8(n >> 8);
                    frame.data[2] = quint8(n >> 16);
                    frame.data[3] = quint8(n >> 24);
                    if (frame.length < 4)
                        frame.length = 4;
                }
                c.channel.appendFrame(frame, now, lines);
            }
            c.socket->write(lines);
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->generatedCount[entry.first] = c.generated;
        }
    }

    std::shared_ptr<Shared> m_shared;
    QPointer<QTcpServer> m_server;
    QTimer *m_timer = nullptr;
    // A std::map keeps references to entries valid while others are added or removed.
    std::map<int, Conn> m_conns;
    QElapsedTimer m_clock;
};

AsciiCanAdapterServer::AsciiCanAdapterServer() : m_shared(std::make_shared<Shared>()), m_thread(new QThread())
{
    m_shared->generated.id = 0x123;
    m_shared->generated.length = 8;
    m_shared->generated.flags = CanFrame::FlagStandard;
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_worker = new Worker(m_shared);
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->setObjectName(QStringLiteral("AsciiCanAdapterServer"));
    m_thread->start();
}

AsciiCanAdapterServer::~AsciiCanAdapterServer()
{
    // Needs the thread's event loop still running, so it precedes quit; wait then keeps the
    // members alive until the thread has ended.
    stop();
    m_thread->quit();
    m_thread->wait();
}

bool AsciiCanAdapterServer::start(quint16 port)
{
    bool ok = false;
    // Capturing locals by reference works only because the call blocks until the worker is done.
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->startListening(port); }, Qt::BlockingQueuedConnection);
    return ok;
}

void AsciiCanAdapterServer::stop()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->stopListening(); }, Qt::BlockingQueuedConnection);
}

bool AsciiCanAdapterServer::restart()
{
    // Uses the last port listened on; before any start that is 0, which lets the system choose
    // one.
    return start(port());
}

bool AsciiCanAdapterServer::isListening() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->listening;
}

quint16 AsciiCanAdapterServer::port() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->port;
}

QString AsciiCanAdapterServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void AsciiCanAdapterServer::setQrMode(bool on)
{
    {
        // The lock is released before the blocking call below: applySettings takes it too, and
        // both threads would wait for each other.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->settings.qrMode = on;
    }
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->applySettings(); }, Qt::BlockingQueuedConnection);
}

void AsciiCanAdapterServer::setStatusFlags(quint8 flags)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->settings.statusFlags = flags;
    }
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->applySettings(); }, Qt::BlockingQueuedConnection);
}

void AsciiCanAdapterServer::setFrameRate(double framesPerSecond)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->rate = framesPerSecond;
    }
    Worker *worker = m_worker;
    // Queued, so this returns before the timer has been started or stopped.
    QMetaObject::invokeMethod(
        m_worker, [worker] { worker->applyFrameRate(); }, Qt::QueuedConnection);
}

void AsciiCanAdapterServer::setGeneratedFrame(const CanFrameRecord &frame, bool numbered)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Takes effect at the generator's next tick, without a call to the worker.
    m_shared->generated = frame;
    m_shared->numbered = numbered;
}

void AsciiCanAdapterServer::setFrameHandler(FrameHandler handler)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->handler = std::move(handler);
}

void AsciiCanAdapterServer::setReceiveObserver(ReceiveObserver observer)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->observer = std::move(observer);
}

void AsciiCanAdapterServer::sendFrame(const CanFrameRecord &frame)
{
    // Returns once the frame has been written and flushed to every open channel.
    QMetaObject::invokeMethod(
        m_worker, [this, frame] { m_worker->putOnBus(frame); }, Qt::BlockingQueuedConnection);
}

void AsciiCanAdapterServer::sendRaw(const QByteArray &bytes)
{
    QMetaObject::invokeMethod(
        m_worker, [this, bytes] { m_worker->sendRaw(bytes); }, Qt::BlockingQueuedConnection);
}

int AsciiCanAdapterServer::acceptedCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->accepted;
}

int AsciiCanAdapterServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->live;
}

QByteArray AsciiCanAdapterServer::receivedBytes(int connection) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto it = m_shared->received.find(connection);
    // Copies of their own, made under the lock: a shared copy would be read
    // outside it while the adapter thread appends to the original.
    return it == m_shared->received.end() ? QByteArray() : QByteArray(it->second.constData(), it->second.size());
}

QVector<CanFrameRecord> AsciiCanAdapterServer::receivedFrames() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    QVector<CanFrameRecord> copy = m_shared->frames;
    // Gives the copy its own buffer while the lock is held, for the same reason as in
    // receivedBytes.
    copy.detach();
    return copy;
}

quint64 AsciiCanAdapterServer::generatedCount(int connection) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto it = m_shared->generatedCount.find(connection);
    // Frames since the channel last opened, not a total over several openings.
    return it == m_shared->generatedCount.end() ? 0 : it->second;
}

bool AsciiCanAdapterServer::channelOpen(int connection) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto it = m_shared->open.find(connection);
    return it != m_shared->open.end() && it->second;
}

int AsciiCanAdapterServer::channelBitRateCode(int connection) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    auto it = m_shared->bitRateCode.find(connection);
    // -1 means either an unknown or ended connection or one that has not set a rate.
    return it == m_shared->bitRateCode.end() ? -1 : it->second;
}

void AsciiCanAdapterServer::clearLog()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Entries are emptied, not removed; connection ids and generator counts carry on.
    for (auto &r : m_shared->received)
        r.second.clear();
    m_shared->frames.clear();
}
