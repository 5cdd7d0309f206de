#include "can/drivers/torkcandriversimulator.h"

#include "can/drivers/candriverdebuglog.h"
#include "can/frame/canframe.h"

#include <chrono>

TorkCanDriverSimulator::TorkCanDriverSimulator()
{
    if (canDriverDebugMode() > 2)
        m_log = openCanDriverDebugLog(QStringLiteral("candriversimulator"));
}

TorkCanDriverSimulator::~TorkCanDriverSimulator()
{
    m_open = false;
    stop();
    if (isRunning())
        wait();
    // run() leaves through this lock; taking it orders the thread's last
    // steps before the destruction for ThreadSanitizer, which cannot see
    // QThread::wait().
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
    }
    delete m_log.data();
}

bool TorkCanDriverSimulator::open(const QString &, int, int, int, int)
{
    close();
    m_open = true;
    return true;
}

void TorkCanDriverSimulator::close()
{
    m_open = false;
}

bool TorkCanDriverSimulator::read(int *count)
{
    *count = 0;
    return true;
}

bool TorkCanDriverSimulator::frame(int index, QByteArray *)
{
    return index >= 0 && index < Capacity;
}

bool TorkCanDriverSimulator::queue(QByteArray &frame)
{
    // The module alters the bytes of what it queued to build the simulated
    // answer; only a real record may pass.
    return frame.size() == CanFrame::RecordSize;
}

bool TorkCanDriverSimulator::flush()
{
    return true;
}

bool TorkCanDriverSimulator::status(QString *text, int *ledBits)
{
    *text = QStringLiteral("Simulator");
    // Also clears the transmit indicator that flush() lit in the same pass.
    *ledBits = 0;
    return true;
}

QString TorkCanDriverSimulator::errorText()
{
    return QStringLiteral("Simulator");
}

void TorkCanDriverSimulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void TorkCanDriverSimulator::run()
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_stop)
        m_wake.wait_for(lock, std::chrono::seconds(1));
}
