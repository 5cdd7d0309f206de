// A positioning drive on a simulated CANopen bus, driven the way a panel
// drives it. A small project with a CAN interface module (ULVEX network
// adapter on the loopback adapter server) and a drive module is loaded;
// the module host builds both, links the interface below the drive and
// puts a CANopen gateway between them. The simulated CiA 402 drive with
// node ID 5 answers on the server's bus.
//
// The demo starts the drive, moves it to 2.5 revolutions in profile
// position mode, homes it with method 35 and stops it, printing the info
// texts, answers and actual positions the drive module sends.
//   build/examples/drive_demo
#include "canopen/canopentypes.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "drivedemosupport.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"
#include "support/asciicanadapterserver.h"
#include "support/simcia402drive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>

namespace {

using drivedemo::fail;
using drivedemo::out;

// Plays the drive's panel: sends requests, prints what comes back.
class Panel : public QObject
{
    Q_OBJECT
public:
    Panel() { m_clock.start(); }

    TorkMessage send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg(type, TS_REQUEST, data);
        msg.id = TorkMessage::nextId();
        msg.setSource(QStringLiteral("GUI"));
        print(QStringLiteral("-> ") + msg.toString());
        emit msgOut(msg);
        return msg;
    }

    // Spins the event loop until pred holds; false after timeoutMs.
    bool waitFor(const std::function<bool()> &pred, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }

    bool waitAnswer(const TorkMessage &sent, int state = TS_ANSWER)
    {
        return waitFor([&] { return m_answers.contains(sent.id); }) && m_answers.value(sent.id) == state;
    }

    bool waitPosition(float revolutions)
    {
        return waitFor([&] { return m_hasPosition && qAbs(m_position - revolutions) < 1e-4f; });
    }

    bool waitInfo(const QString &info)
    {
        return waitFor([&] { return m_info == info; });
    }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void msgIn(const TorkMessage &msg)
    {
        switch (msg.type) {
        case TM_INFOTEXT:
            m_info = msg.data.toString();
            print(QStringLiteral("   info: ") + m_info);
            return;
        case TM_GET_ACTUAL_POSITION:
            m_position = msg.data.toFloat();
            m_hasPosition = true;
            print(QStringLiteral("   actual position: %1 revolutions").arg(double(m_position)));
            return;
        default:
            break;
        }
        // Status ticks, property notices, velocities and statuswords are
        // not printed; answers are.
        if (msg.status != TS_INFO && msg.status != TS_REQUEST) {
            m_answers.insert(msg.id, msg.status);
            print(QStringLiteral("<- ") + msg.toString());
        }
    }

private:
    void print(const QString &line)
    {
        out() << QStringLiteral("%1 ms  ").arg(m_clock.elapsed(), 6) << line << "\n";
        out().flush();
    }

    QElapsedTimer m_clock;
    QMap<int, int> m_answers;
    QString m_info;
    float m_position = 0;
    bool m_hasPosition = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(drivedemo::quietHandler);
    QApplication app(argc, argv);
    drivedemo::registerTypes();

    // The bus: the loopback adapter server with a CiA 402 drive on it.
    SimCia402Drive sim(5);
    SimCanOpenBus bus;
    bus.addDevice(sim.device());
    AsciiCanAdapterServer server;
    if (!server.start())
        return fail("the loopback adapter server did not start");
    bus.attach(server);

    QTemporaryDir dir;
    const QString path = drivedemo::writeProject(dir.path(), QStringLiteral("drive_demo.torkpro"), server.address(), 5);
    if (path.isEmpty())
        return fail("cannot write the project file");

    int result = 0;
    {
        TorkwinProject project;
        QString error;
        if (!project.load(path, error))
            return fail("the project did not load");
        TorkModule *drive = nullptr;
        for (const QPointer<TorkModule> &m : project.moduleMap())
            if (m && m->type() == QLatin1String("drive_canopen"))
                drive = m.data();
        if (!drive)
            return fail("no drive module");
        out() << "drive module " << drive->name() << " over " << server.address() << ", simulated drive node 5\n";

        Panel panel;
        QObject::connect(&panel, &Panel::msgOut, drive, &TorkModule::slaveIn);
        QObject::connect(drive, &TorkModule::slaveOut, &panel, &Panel::msgIn);

        const bool ok = [&] {
            if (!panel.waitAnswer(panel.send(TM_DRIVE_START)))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SET_PROFILE_MODE, 1))
                || !panel.waitInfo(QStringLiteral("Position Mode")))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SETPROPERTY, QStringLiteral("TargetPosition=2.5"))))
                return false;
            if (!panel.waitAnswer(panel.send(TM_DRIVE_GO_TO_TARGET, 1)) || !panel.waitPosition(2.5f))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SET_PROFILE_MODE, 6)) || !panel.waitInfo(QStringLiteral("Homing Mode")))
                return false;
            if (!panel.waitAnswer(panel.send(TM_DRIVE_START_HOMING, 35)) || !panel.waitPosition(0.0f))
                return false;
            return panel.waitAnswer(panel.send(TM_DRIVE_STOP)) && panel.waitInfo(QStringLiteral("Idle"));
        }();
        out() << (ok ? "done" : "FAILED") << ": simulated drive at " << sim.position() << " increments, statusword "
              << QStringLiteral("%1h").arg(sim.statusword(), 4, 16, QLatin1Char('0')) << ", controlword "
              << sim.lastControlword() << "\n";
        out().flush();
        result = ok ? 0 : 1;
        QObject::disconnect(&panel, nullptr, drive, nullptr);
        project.close(false);
    }
    server.stop();
    return result;
}

#include "drive_demo.moc"
