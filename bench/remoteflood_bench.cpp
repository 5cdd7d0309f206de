// A flood on the remote control of the real program: the main window with
// a project of a remote-control server and a TCP communication channel in
// simulation below it, the Remote Control panel open, and one peer that
// pipelines property requests to the channel as fast as the server takes
// them. Prints the requests served per second, the longest time the
// window's thread did not answer (a 10 ms timer in it) and the memory.
// Then one peer floods requests that are never answered (CAN frames, and
// requests the channel ignores) while a second peer asks for a property:
// prints how long the second peer waited for its answer.
//
//   bench_remoteflood [requests]      (default 100000)
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; home and settings
// go to a temporary folder.
#include "app/panel/torkbatchedlog.h"
#include "app/torkwin.h"
#include "app/torkwinmain.h"
#include "core/torkmessage.h"
#include "modules/torkcontentremotecontrol.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"
#include "project/config/appresources.h"
#include "project/torkwinproject.h"
#include "support/remotefloodpeer.h"
#include "windowbenchsetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TorkwinProject>
 <projectinfo>noupdate</projectinfo>
 <module type="project" label="Bench">
  <module type="remotecontrol" label="Remote">
   <properties>
    <RemoteControlMode>1</RemoteControlMode>
    <RemoteControlConnection>SERVER:0</RemoteControlConnection>
   </properties>
   <slave label="Channel" type="commchannel"/>
  </module>
  <module type="commchannel" label="Channel">
   <properties>
    <CommChannel>sim</CommChannel>
   </properties>
  </module>
 </module>
</TorkwinProject>
)";

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Milliseconds until a second peer's property request is answered while a
// first one has just sent `count` blocks that are never answered; -1 when
// no answer came within a minute.
double secondPeerWaitMs(quint16 port, const std::string &floodBlock, int count)
{
    const int flood = connectTo(port);
    const int other = connectTo(port);
    double ms = -1;
    if (flood >= 0 && other >= 0) {
        std::string all;
        for (int i = 0; i < count; ++i)
            all += floodBlock + "\n\n";
        writeAll(flood, all);
        // The flood reaches the server first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        writeAll(other, "Channel:TM_GETPROPERTY:TS_REQUEST:Mode\n\n");
        timeval wait{0, 100000};
        ::setsockopt(other, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string got;
        char buffer[4096];
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            const ssize_t n = ::read(other, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, size_t(n));
            if (got.find("TM_GETPROPERTY:TS_ANSWER") != std::string::npos) {
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                break;
            }
        }
    }
    for (const int fd : {flood, other}) {
        if (fd >= 0)
            ::close(fd);
    }
    return ms;
}

TorkModRemoteControl *findRemote(Torkwin *window)
{
    QAbstractItemModel *model = window->project()->model();
    const QModelIndex top = model->index(0, 0);
    for (int row = 0; row < model->rowCount(top); ++row) {
        TorkModule *m = nullptr;
        if (window->project()->findModuleByIndex(model->index(row, 0, top), m))
            if (auto *rc = qobject_cast<TorkModRemoteControl *>(m))
                return rc;
    }
    return nullptr;
}

// The measurement, run inside the window's event loop.
class Flood : public QObject
{
public:
    Flood(Torkwin *window, int count) : m_window(window), m_count(count)
    {
        m_clock.start();
        m_sample.setInterval(20);
        connect(&m_sample, &QTimer::timeout, this, &Flood::sample);
        QTimer::singleShot(0, this, &Flood::waitForServer);
    }

private:
    void waitForServer()
    {
        m_rc = findRemote(m_window);
        if (!m_rc || m_rc->networking()->listeningPort() == 0) {
            if (m_clock.elapsed() > 20000)
                return finish(QStringLiteral("the server did not start"));
            QTimer::singleShot(20, this, &Flood::waitForServer);
            return;
        }
        m_window->selectPanel(QStringLiteral("Remote"));
        for (const QPointer<TorkPanel> &p : m_window->project()->panelMap())
            if (auto *panel = qobject_cast<TorkContentRemoteControl *>(p.data()))
                m_panel = panel;
        // Let the window settle, then start.
        QTimer::singleShot(500, this, &Flood::begin);
    }

    void begin()
    {
        m_startKb = processStatusKb("VmRSS:");
        m_peer = std::make_unique<RemoteFloodPeer>(m_rc->networking()->listeningPort());
        if (!m_peer->connected())
            return finish(QStringLiteral("cannot connect"));
        m_stalls.start();
        m_sample.start();
        m_started = m_clock.elapsed();
        m_peer->start("Channel:TM_GETPROPERTY:TS_REQUEST:Mode", m_count, "Channel:TM_GETPROPERTY:TS_ANSWER:Mode=");
    }

    void sample()
    {
        if (m_panel)
            m_longestWaiting = qMax(m_longestWaiting, m_panel->logBatch()->waiting());
        m_longestBlocks = qMax(m_longestBlocks, m_rc->networking()->waitingBlockCount());
        m_peakKb = qMax(m_peakKb, processStatusKb("VmRSS:"));
        if (m_peer->allAnswered())
            return finish(QString());
        if (m_clock.elapsed() - m_started > 600000)
            return finish(QStringLiteral("not all answered within 10 minutes"));
    }

    void finish(const QString &error)
    {
        m_stalls.stop();
        m_sample.stop();
        const double seconds = m_peer ? m_peer->seconds() : 0.0;
        const int answered = m_peer ? m_peer->answers() : 0;
        if (m_peer)
            m_peer->stop();
        // Let the queues drain before the memory is read again.
        QTimer::singleShot(1000, this, [this, error, seconds, answered] {
            const long endKb = processStatusKb("VmRSS:");
            std::printf("remote-control flood: %d pipelined requests from one peer, Remote Control panel open\n",
                        m_count);
            if (!error.isEmpty())
                std::printf("  FAILED: %s\n", qPrintable(error));
            std::printf("  served:        %d answered in %.2f s = %.0f requests/s\n", answered, seconds,
                        seconds > 0 ? answered / seconds : 0.0);
            std::printf("  window:        longest stall %lld ms (a 10 ms timer in the GUI thread)\n",
                        static_cast<long long>(m_stalls.longestGap()));
            std::printf("  waiting:       at most %d log lines for the panel (bound %d, %lld dropped), "
                        "%d blocks for the module (bound %d)\n",
                        m_longestWaiting, TorkContentRemoteControl::MaxLogLines,
                        static_cast<long long>(m_panel ? m_panel->logBatch()->droppedTotal() : 0), m_longestBlocks,
                        TorkRcNetworking::MaxWaitingBlocks);
            std::printf("  memory:        %.1f MB before, peak %.1f MB during, %.1f MB after (process peak %.1f MB)\n",
                        m_startKb / 1024.0, m_peakKb / 1024.0, endKb / 1024.0, processStatusKb("VmHWM:") / 1024.0);
            std::fflush(stdout);
            if (!error.isEmpty())
                return done(1);
            fairness();
        });
    }

    // Blocking peers in a thread of their own, so that the window goes on.
    void fairness()
    {
        const quint16 port = m_rc->networking()->listeningPort();
        m_fairness = std::thread([this, port] {
            const double frames = secondPeerWaitMs(port, "Channel:TM_CAN_FRAME:TS_REQUEST", 300);
            const double ignored = secondPeerWaitMs(port, "Channel:TM_DRIVE_RESET:TS_REQUEST", 300);
            QMetaObject::invokeMethod(this, [this, frames, ignored] {
                m_fairness.join();
                std::printf("  second peer:   answered after %.1f ms while another sent 300 CAN frames, "
                            "%.1f ms while another sent 300 requests never answered (-1: no answer in 60 s)\n",
                            frames, ignored);
                std::fflush(stdout);
                done(frames >= 0 && ignored >= 0 ? 0 : 1);
            });
        });
    }

    void done(int code)
    {
        m_window->project()->setModified(false);
        QApplication::exit(code);
    }

    Torkwin *m_window;
    int m_count;
    QElapsedTimer m_clock;
    WindowStallWatch m_stalls;
    QTimer m_sample;
    qint64 m_started = 0;
    TorkModRemoteControl *m_rc = nullptr;
    TorkContentRemoteControl *m_panel = nullptr;
    std::unique_ptr<RemoteFloodPeer> m_peer;
    int m_longestWaiting = 0;
    int m_longestBlocks = 0;
    long m_startKb = 0;
    long m_peakKb = 0;
    std::thread m_fairness;
};

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir home;
    prepareWindowBenchEnvironment(home.path());
    QApplication app(argc, argv);
    setUpWindowBenchProgram(QStringLiteral(TORKWIN_BIN_DIR));

    const QString projectPath = home.path() + QStringLiteral("/flood.torkpro");
    QFile file(projectPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(kProject) < 0)
        return 1;
    file.close();

    std::unique_ptr<Flood> flood;
    return runTorkwin({}, [&](Torkwin *window) {
        if (!window->openProject(projectPath)) {
            std::printf("cannot open the project\n");
            QTimer::singleShot(0, [] { QApplication::exit(1); });
            return;
        }
        flood = std::make_unique<Flood>(window, count);
    });
}
