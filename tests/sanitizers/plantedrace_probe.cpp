// A small program for the sanitizer checks: a message type is sent through
// a queued signal from a worker thread to the main thread, with the test
// bridge modelling Qt's hand-over. With "plant", the type's copy
// constructor (which Qt runs from QMetaType::create for the queued copy)
// also touches a counter that another thread writes without any lock: a
// race ThreadSanitizer must report under the project's suppressions.
// Without it, the same traffic must give no report at all.
#include "support/testenv.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool g_plant = false;
int g_unguardedCounter = 0;

} // namespace

struct PlantedMessage {
    QString text;
    QVariant data;
    int number = 0;

    PlantedMessage() = default;
    PlantedMessage(const PlantedMessage &other) : text(other.text), data(other.data), number(other.number)
    {
        if (g_plant)
            ++g_unguardedCounter;
    }
    PlantedMessage &operator=(const PlantedMessage &) = default;
};
Q_DECLARE_METATYPE(PlantedMessage)

class PlantedSender : public QObject
{
    Q_OBJECT
signals:
    void sent(const PlantedMessage &message);
};

class PlantedReceiver : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> received{0};
    long sum = 0;

public slots:
    void take(const PlantedMessage &message)
    {
        sum += message.number + message.text.size() + message.data.toInt();
        received.fetch_add(1, std::memory_order_relaxed);
    }
};

int main(int argc, char **argv)
{
    g_plant = argc > 1 && std::strcmp(argv[1], "plant") == 0;
    QCoreApplication app(argc, argv);
    installQtThreadBridge();
    qRegisterMetaType<PlantedMessage>();

    constexpr int kMessages = 100;
    PlantedReceiver receiver;
    PlantedSender sender;
    QThread worker;
    sender.moveToThread(&worker);
    QObject::connect(&sender, &PlantedSender::sent, &receiver, &PlantedReceiver::take, Qt::QueuedConnection);
    worker.start();

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (g_plant)
                ++g_unguardedCounter;
            std::this_thread::yield();
        }
    });
    // One message at a time, each taken before the next goes: the receiver
    // reads every copy while the sender is still inside its loop, so only
    // the modelled hand-over orders the copy before the read.
    QMetaObject::invokeMethod(
        &sender,
        [&] {
            for (int i = 0; i < kMessages; ++i) {
                PlantedMessage message;
                message.text = QString::number(i);
                message.data = i;
                message.number = i;
                emit sender.sent(message);
                while (receiver.received.load(std::memory_order_relaxed) < i + 1)
                    std::this_thread::yield();
            }
        },
        Qt::QueuedConnection);
    while (receiver.received.load(std::memory_order_relaxed) < kMessages)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stop.store(true, std::memory_order_relaxed);
    writer.join();
    worker.quit();
    worker.wait();
    std::printf("delivered %d\n", receiver.received.load());
    return 0;
}

#include "plantedrace_probe.moc"
