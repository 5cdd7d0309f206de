#pragma once
// What the drive demonstrations share: their output, a quiet message
// handler, the program types they register, the project they load (a CAN
// interface module on the loopback adapter server with a drive module of
// the given node ID above it), the bench that runs it over a simulated
// CiA 402 drive, and the stand-in for a panel of the drive module.
#include "can/interface/torkmodcaninterface.h"
#include "canopen/canopentypes.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"
#include "support/asciicanadapterserver.h"
#include "support/simcia402drive.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <memory>

namespace drivedemo {

inline QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Only what the demo prints itself reaches the terminal.
inline void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        QTextStream(stderr) << text << "\n";
}

inline int fail(const char *what)
{
    out() << "FAILED: " << what << "\n";
    out().flush();
    return 1;
}

inline void registerTypes()
{
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    TorkTypeRegistry::instance().registerModule(
        QStringLiteral("canusb"), [](QObject *parent) -> TorkModule * { return new TorkModCanInterface(parent); });
    registerCanOpenTypes();
}

// The demo's application: offscreen unless a platform is set, only the
// demo's own lines on the terminal, the program types registered.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv) : QApplication(prepared(argc), argv) { registerTypes(); }

private:
    static int &prepared(int &argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quietHandler);
        return argc;
    }
};

// Writes the project into folder; answers its path, or an empty text when
// it cannot be written.
inline QString writeProject(const QString &folder, const QString &name, const QString &serverAddress, int nodeId)
{
    static const char *const text = R"(<?xml version="1.0" encoding="UTF-8"?>
<TorkwinProject>
 <projectinfo></projectinfo>
 <guistate></guistate>
 <module type="project" label="Project Home">
  <module type="canusb" label="CAN Interface">
   <properties>
    <Port>ulvexnet:%1</Port>
    <Baudrate>500K</Baudrate>
   </properties>
  </module>
  <module type="drive_canopen" label="Drive01">
   <properties>
    <NodeId>%2</NodeId>
   </properties>
  </module>
 </module>
</TorkwinProject>
)";
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)
        || file.write(QString::fromLatin1(text).arg(serverAddress).arg(nodeId).toUtf8()) < 0 || !file.flush())
        return QString();
    return path;
}

// The loopback adapter server with the simulated drive on its bus, and the
// project loaded over it.
struct Bench {
    explicit Bench(int nodeId) : sim(nodeId), m_nodeId(nodeId) {}

    // Starts the server, writes the project under that name and loads it;
    // null when all went well, else what failed.
    const char *open(const QString &projectName)
    {
        bus.addDevice(sim.device());
        if (!server.start())
            return "the loopback adapter server did not start";
        bus.attach(server);
        const QString path = writeProject(dir.path(), projectName, server.address(), m_nodeId);
        if (path.isEmpty())
            return "cannot write the project file";
        project = std::make_unique<TorkwinProject>();
        QString error;
        if (!project->load(path, error))
            return "the project did not load";
        for (const QPointer<TorkModule> &m : project->moduleMap())
            if (m && m->type() == QLatin1String("drive_canopen"))
                drive = m.data();
        if (!drive)
            return "no drive module";
        return nullptr;
    }

    // The project closed without questions, then the server stopped.
    void close()
    {
        if (project)
            project->close(false);
        project.reset();
        drive = nullptr;
        server.stop();
    }

    SimCia402Drive sim;
    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
    QTemporaryDir dir;
    std::unique_ptr<TorkwinProject> project;
    TorkModule *drive = nullptr;

private:
    int m_nodeId;
};

// Plays a panel of the drive module: requests go to its slave side as from
// the GUI, answers are recorded; each line printed carries the time since
// the start. What else comes back goes to onMessage first, which answers
// true for what it took.
class Panel
{
public:
    Panel(TorkModule *drive, int waitMs) : m_drive(drive), m_waitMs(waitMs)
    {
        m_clock.start();
        QObject::connect(drive, &TorkModule::slaveOut, &m_context, [this](const TorkMessage &msg) { receive(msg); });
    }

    TorkMessage send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg(type, TS_REQUEST, data);
        msg.id = TorkMessage::nextId();
        msg.setSource(QStringLiteral("GUI"));
        print(QStringLiteral("-> ") + msg.toString());
        TorkModule *drive = m_drive;
        QMetaObject::invokeMethod(
            drive, [drive, msg] { drive->slaveIn(msg); }, Qt::AutoConnection);
        return msg;
    }

    // Spins the event loop until pred holds; false after the wait.
    bool waitFor(const std::function<bool()> &pred)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > m_waitMs)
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

    void print(const QString &line)
    {
        out() << QStringLiteral("%1 ms  ").arg(m_clock.elapsed(), 6) << line << "\n";
        out().flush();
    }

    std::function<bool(const TorkMessage &)> onMessage;

private:
    void receive(const TorkMessage &msg)
    {
        if (onMessage && onMessage(msg))
            return;
        // Status ticks, property notices and the like are not printed;
        // answers are.
        if (msg.status != TS_INFO && msg.status != TS_REQUEST) {
            m_answers.insert(msg.id, msg.status);
            print(QStringLiteral("<- ") + msg.toString());
        }
    }

    TorkModule *m_drive;
    int m_waitMs;
    QObject m_context;
    QElapsedTimer m_clock;
    QMap<int, int> m_answers;
};

} // namespace drivedemo
