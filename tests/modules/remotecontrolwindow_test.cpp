// The remote control in the real program: the main window with a project
// of a remote-control server and a TCP communication channel below it,
// driven by plain socket peers. Program commands from the network leave
// nothing behind, and a flood with the panel open keeps the window
// answering, the panel's backlog bounded and the memory in check.
#include "support/windowfixture.h"

#include "app/panel/torkbatchedlog.h"
#include "modules/torkcontentremotecontrol.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"
#include "project/torkwinproject.h"
#include "support/projecttext.h"
#include "support/remotefloodpeer.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

class RemoteWindow : public WindowTest
{
protected:
    // Opens the project; the server listens once it is loaded.
    void open(int guiMode = 0)
    {
        Torkwin *w = makeWindow(guiMode);
        projectPath = copyTestProject(QStringLiteral("remote.torkpro"), QStringLiteral("modules/data"));
        ASSERT_TRUE(w->openProject(projectPath));
        remote = findModule(QStringLiteral("Remote"));
        ASSERT_NE(qobject_cast<TorkModRemoteControl *>(remote), nullptr);
        rc = static_cast<TorkModRemoteControl *>(remote);
        ASSERT_TRUE(waitUntil([&] { return rc->networking()->listeningPort() != 0; }, 20000));
        port = rc->networking()->listeningPort();
    }

    TorkModule *remote = nullptr;
    TorkModRemoteControl *rc = nullptr;
    quint16 port = 0;
};

TEST_F(RemoteWindow, ProgramCommandsFromTheNetworkLeaveNothingBehind)
{
    open();
    const QString home = testHomeDir();
    const QString secret = home + QStringLiteral("/secret.txt");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("top secret\n");
    }
    const QString other = home + QStringLiteral("/other.torkpro");
    QFile::copy(projectPath, other);

    QStringList markers;
    const struct {
        const char *dialect; // prefix before the target
        int serial;
    } dialects[] = {{"", 0}, {"torkclient:%1:Tool:", 900}};
    QByteArray blocks;
    for (const auto &d : dialects) {
        const QString touched = home + QStringLiteral("/started-%1.txt").arg(d.serial);
        const QString written = home + QStringLiteral("/written-%1.txt").arg(d.serial);
        markers << touched << written;
        const QStringList commands = {
            QStringLiteral("TM_APPLICATION_CONTROL:TS_REQUEST:startprocess,/usr/bin/touch,") + touched,
            QStringLiteral("TM_APPLICATION_CONTROL:TS_REQUEST:writefile,") + written + QStringLiteral("\nowned"),
            QStringLiteral("TM_APPLICATION_CONTROL:TS_REQUEST:readfile,") + secret,
            QStringLiteral("TM_APPLICATION_CONTROL:TS_REQUEST:open,") + other,
            QStringLiteral("TM_DIALOG:TS_REQUEST:i,Press OK to go on"),
        };
        int serial = d.serial;
        for (const QString &command : commands) {
            const QString prefix = QString::fromLatin1(d.dialect).arg(++serial);
            blocks += (prefix + QLatin1Char(':') + command).toUtf8() + "\n\n";
        }
    }
    // And a request for a module, which is served.
    blocks += "Channel:TM_GETPROPERTY:TS_REQUEST:Mode\n\n";

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.write(blocks);
    QByteArray got;
    ASSERT_TRUE(waitUntil(
        [&] {
            got += peer.readAll();
            return got.contains("Channel:TM_GETPROPERTY:TS_ANSWER:Mode=0\n\n") && got.count("TS_REJECT") == 10;
        },
        20000))
        << got.toStdString();
    // The window runs its commands 10 ms after they come; give a refused
    // one every chance to show up.
    waitUntil([] { return false; }, 1500);
    for (const QString &marker : markers)
        EXPECT_FALSE(QFileInfo::exists(marker)) << marker.toStdString();
    EXPECT_FALSE(got.contains("top secret"));
    EXPECT_EQ(window->project()->filePath(), projectPath);
    EXPECT_TRUE(prompt.asked().isEmpty());
    EXPECT_TRUE(got.contains("torkclient:904:Remote::TM_APPLICATION_CONTROL:TS_REJECT:open,"));
    EXPECT_TRUE(got.contains("Remote:TM_DIALOG:TS_REJECT:i,Press OK to go on\n\n"));
}

// The peer requests that once ran code, wrote over files or read them
// anywhere, replayed by a plain socket client against the real modules of
// a project: every one is refused, every file outside the project's folder
// stays as it was, and the module's own script still starts on request.
TEST_F(RemoteWindow, PeerRequestsLeaveFilesOutsideTheProjectAndRunNoCode)
{
    const QString slaves = QStringLiteral("<slave label=\"Auto\" type=\"automation\"/>"
                                          "<slave label=\"Logger\" type=\"datalog\"/>"
                                          "<slave label=\"Sernova01\" type=\"sernova\"/>");
    const QString text =
        projectText(moduleXml("remotecontrol", "Remote",
                              {{"RemoteControlMode", "1"}, {"RemoteControlConnection", "SERVER:0"}}, slaves)
                    + moduleXml("automation", "Auto", {{"ScriptFileName", "own.py"}}) + moduleXml("datalog", "Logger")
                    + moduleXml("sernova", "Sernova01"));
    ASSERT_TRUE(writeProject(text));
    const QString ownScript = QStringLiteral("open('own-ran.txt', 'w').write('ran')\n");
    {
        QFile f(projectFolder + QStringLiteral("/own.py"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ownScript.toUtf8());
    }
    const QString home = QFileInfo(projectFolder).absolutePath();
    const QString victim = home + QStringLiteral("/victim.txt");
    const QString evil = home + QStringLiteral("/evil.py");
    for (const QString &path : {victim, evil}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(path == evil ? QStringLiteral("open('%1/ran-file', 'w').write('x')\n").arg(home).toUtf8() : "keep\n");
    }
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->openProject(projectPath));
    rc = qobject_cast<TorkModRemoteControl *>(findModule(QStringLiteral("Remote")));
    ASSERT_NE(rc, nullptr);
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->listeningPort() != 0; }, 20000));

    const QStringList requests = {
        QStringLiteral("Auto:TM_SCRIPT_CONTROL:TS_REQUEST:1,open('%1/ran-text', 'w').write('x')").arg(home),
        QStringLiteral("Auto:TM_SCRIPT_CONTROL:TS_REQUEST:1,") + evil,
        QStringLiteral("Auto:TM_SCRIPT_CONTROL:TS_REQUEST:1,append:open('%1/ran-append', 'w').write('x')").arg(home),
        QStringLiteral("Auto:TM_SETPROPERTY:TS_REQUEST:ScriptFileName=") + victim,
        QStringLiteral("Auto:TM_SETPROPERTY:TS_REQUEST:ScriptFileName=/dev/zero"),
        QStringLiteral("Drive:TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s,/etc/passwd"),
        QStringLiteral("Drive:TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s,../victim.txt"),
        QStringLiteral("Logger:TM_DAQ_CONTROL:TS_REQUEST:1,%1/rec.csv").arg(home),
        QStringLiteral("Logger:TM_DAQ_CONTROL:TS_REQUEST:1,../rec.csv"),
        QStringLiteral("Logger:TM_DAQ_CONTROL:TS_REQUEST:4,../victim.txt"),
        QStringLiteral("Sernova01:TM_SERNOVA:TS_REQUEST:SaveProgramOptions(\"%1/opts.ini\")").arg(home),
        QStringLiteral("Sernova01:TM_SERNOVA:TS_REQUEST:StartLogging(\"../log.txt\")"),
        QStringLiteral("Sernova01:TM_SERNOVA:TS_REQUEST:GetEnvironment(\"HOME\")"),
    };
    QByteArray blocks;
    for (const QString &r : requests)
        blocks += r.toUtf8() + "\n\n";
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, rc->networking()->listeningPort());
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.write(blocks);
    QByteArray got;
    ASSERT_TRUE(waitUntil(
        [&] {
            got += peer.readAll();
            return got.count("TS_REJECT") == requests.size();
        },
        20000))
        << got.toStdString();
    // Then the module's own script, which a peer may start.
    peer.write("Auto:TM_SCRIPT_CONTROL:TS_REQUEST:1\n\n");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(projectFolder + QStringLiteral("/own-ran.txt")); }, 60000));
    waitUntil([] { return false; }, 1000);
    got += peer.readAll();
    EXPECT_EQ(got.count("TS_REJECT"), requests.size()) << got.toStdString();

    for (const char *marker : {"ran-text", "ran-file", "ran-append", "rec.csv", "opts.ini", "log.txt"})
        EXPECT_FALSE(QFileInfo::exists(home + QLatin1Char('/') + QLatin1String(marker))) << marker;
    EXPECT_EQ(fileBytes(victim), QByteArray("keep\n"));
    EXPECT_EQ(QString::fromUtf8(fileBytes(projectFolder + QStringLiteral("/own.py"))), ownScript);
    EXPECT_EQ(findModule(QStringLiteral("Auto"))->property(QStringLiteral("ScriptFileName")), QStringLiteral("own.py"));
    EXPECT_TRUE(prompt.asked().isEmpty());
}

TEST_F(RemoteWindow, AFloodWithThePanelOpenKeepsTheWindowAnswering)
{
    open(1);
    auto *panel = showPanel<TorkContentRemoteControl>(QStringLiteral("Remote"));
    ASSERT_NE(panel, nullptr);

    // A timer of the window's thread: the longest gap between its ticks is
    // the longest time the window did not answer.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    // Settle first: memory is measured from here.
    waitUntil([] { return false; }, 500);
    const long startKb = processStatusKb("VmRSS:");

    const int count = 100000;
    RemoteFloodPeer flood(port);
    ASSERT_TRUE(flood.connected());
    lastTick = clock.elapsed();
    tick.start();
    flood.start("Channel:TM_GETPROPERTY:TS_REQUEST:Mode", count, "Channel:TM_GETPROPERTY:TS_ANSWER:Mode=");
    int longestWaiting = 0;
    int longestBlocks = 0;
    long peakKb = startKb;
    const bool all = waitUntil(
        [&] {
            longestWaiting = qMax(longestWaiting, panel->logBatch()->waiting());
            longestBlocks = qMax(longestBlocks, rc->networking()->waitingBlockCount());
            peakKb = qMax(peakKb, processStatusKb("VmRSS:"));
            return flood.allAnswered();
        },
        300000);
    tick.stop();
    EXPECT_TRUE(all) << flood.answers() << " of " << count << " answered, " << flood.written() << " written";
    const double seconds = flood.seconds();
    flood.stop();

    // Bounded throughout, and the window kept answering.
    EXPECT_LE(longestWaiting, TorkContentRemoteControl::MaxLogLines);
    EXPECT_LE(longestBlocks, TorkRcNetworking::MaxWaitingBlocks);
    EXPECT_LT(longestGap, 2000) << "the window stood still for " << longestGap << " ms";
    // The traffic log went on in the panel, with what it could not show counted.
    waitUntil([&] { return panel->logBatch()->waiting() == 0; }, 5000);
    EXPECT_GT(panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"))->blockCount(), 100);

    waitUntil([] { return false; }, 1000);
    const long endKb = processStatusKb("VmRSS:");
    std::printf(
        "flood: %d requests in %.2f s (%.0f/s), window's longest stall %lld ms, memory %ld -> peak %ld -> %ld kB\n",
        count, seconds, seconds > 0 ? count / seconds : 0.0, static_cast<long long>(longestGap), startKb, peakKb,
        endKb);
    // What a flood leaves behind is small next to the hundreds of
    // megabytes that piled up before. (AddressSanitizer keeps freed memory
    // in quarantine, so the figures mean nothing there.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peakKb - startKb, 150 * 1024);
    EXPECT_LT(endKb - startKb, 60 * 1024);
#endif
}

} // namespace
