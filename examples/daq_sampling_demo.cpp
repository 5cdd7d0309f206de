// A data-logger-like module asks its CANopen gateway for cyclic samples.
//
// A module host builds a small project: a CAN interface on the ULVEX
// network port of the loopback adapter server, and a module of this
// program that registers the gateway for "canusb" slaves, so the host puts
// a gateway between the two, as it does for the data logger. The module
// opens the CAN interface and sends TM_DAQ_CONFIG for the position actual
// value (6064h) of simulated node 1, polled by SDO every 100 ms, and for
// the velocity actual value (606Ch), mapped to TPDO2 of the same node,
// whose PDOs this program puts on the bus every 100 ms. It prints the
// configuration the gateway accepted and the TM_DAQ_DATA lines, and ends
// after a second and a half of samples.
#include "can/interface/torkmodcaninterface.h"
#include "canopen/canopengatewayvia.h"
#include "core/torkhostproject.h"
#include "core/torkmoduleshost.h"
#include "core/torkmoduleworker.h"
#include "project/model/torkdommodel.h"
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <mutex>

namespace {

const char *kConfiguration = "001.6064h.00h,Position actual value,integer32,Software,100\n"
                             "001.606ch.00h,Velocity actual value,integer32,TPDO2.0.4,100\n";
constexpr int RunMs = 1500;

void print(const QString &text)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static QTextStream out(stdout);
    out << text;
    out.flush();
}

QString indented(const QString &lines)
{
    QString out;
    for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out += QStringLiteral("  ") + line + QLatin1Char('\n');
    return out;
}

// Opens the CAN interface, hands the gateway the configuration and prints
// what comes back.
class LoggerWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;

    void started() override
    {
        TorkMessage open(TM_COMM_OPEN, TS_REQUEST);
        m_openId = open.id;
        sendToSlaves(open);
    }

    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::SlaveSide, msg)) {
            if (msg.type == TM_COMM_OPEN && msg.id == m_openId && msg.status != TS_REQUEST) {
                if (msg.status != TS_ANSWER) {
                    print(QStringLiteral("the CAN interface did not open\n"));
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
                    continue;
                }
                print(QStringLiteral("CAN interface open; sending TM_DAQ_CONFIG:\n")
                      + indented(QString::fromLatin1(kConfiguration)));
                sendToSlaves(TorkMessage(TM_DAQ_CONFIG, TS_REQUEST, QString::fromLatin1(kConfiguration)));
            } else if (msg.type == TM_DAQ_CONFIG && msg.status == TS_ANSWER) {
                print(QStringLiteral("accepted configuration (from %1):\n").arg(msg.source()) + indented(msg.text()));
                // The bus side of the program starts its PDOs now.
                QMetaObject::invokeMethod(QCoreApplication::instance(), "configured", Qt::QueuedConnection);
            } else if (msg.type == TM_DAQ_DATA) {
                print(QStringLiteral("TM_DAQ_DATA:\n") + indented(msg.text()));
            }
        }
    }

private:
    int m_openId = -1;
};

class LoggerModule : public TorkModule
{
public:
    LoggerModule() { registerCanOpenGatewayVia(this, QStringLiteral("canusb")); }
    ~LoggerModule() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new LoggerWorker(this); }
};

// The project the host builds from.
class DemoProject : public QObject, public TorkHostProject
{
public:
    explicit DemoProject(const QString &port)
    {
        m_doc.setContent(QStringLiteral("<TorkwinProject>"
                                        " <module type=\"project\" label=\"Project Home\">"
                                        "  <module type=\"canusb\" label=\"CAN Interface\">"
                                        "   <properties><Port>%1</Port><Baudrate>500K</Baudrate></properties>"
                                        "  </module>"
                                        "  <module type=\"daqdemo\" label=\"Logger\">"
                                        "   <slave label=\"CAN Interface\" type=\"canusb\"/>"
                                        "  </module>"
                                        " </module>"
                                        "</TorkwinProject>")
                             .arg(port));
        m_model = std::make_unique<TorkDomModel>(m_doc);
        m_factories.insert(QStringLiteral("canusb"), [](QObject *) -> TorkModule * { return new TorkModCanInterface; });
        m_factories.insert(QStringLiteral("daqdemo"), [](QObject *) -> TorkModule * { return new LoggerModule; });
    }
    TorkModuleMap &moduleMap() override { return m_map; }
    QMap<QString, TorkModuleFactory> moduleFactories() const override { return m_factories; }
    TorkDomModelBase *hostModel() const override { return m_model.get(); }
    QObject *appControlWindow() const override { return nullptr; }
    QObject *hostProjectObject() override { return this; }

private:
    QDomDocument m_doc;
    std::unique_ptr<TorkDomModel> m_model;
    TorkModuleMap m_map;
    QMap<QString, TorkModuleFactory> m_factories;
};

// The bus: simulated node 1 answers SDO requests; its TPDO2 comes from a
// timer once the configuration is accepted.
class Bus : public QObject
{
    Q_OBJECT
public:
    Bus()
    {
        auto node = std::make_shared<SimCanOpenDevice>(1);
        node->setUnsigned(0x6064, 0, 120000, 4);
        node->setUploadStep(0x6064, 0, 250);
        m_bus.addDevice(node);
        m_bus.attach(server);
        connect(&m_pdoTimer, &QTimer::timeout, this, &Bus::sendPdo);
    }

    AsciiCanAdapterServer server;

public slots:
    void configured()
    {
        if (m_pdoTimer.isActive())
            return;
        sendPdo();
        m_pdoTimer.start(100);
        QTimer::singleShot(RunMs, QCoreApplication::instance(), &QCoreApplication::quit);
    }

private:
    void sendPdo()
    {
        // TPDO2 of node 1: velocity actual value, a little-endian integer32.
        CanFrameRecord pdo;
        pdo.id = 0x281;
        pdo.length = 4;
        pdo.flags = CanFrame::FlagStandard;
        for (int i = 0; i < 4; ++i)
            pdo.data[i] = quint8((quint32(m_velocity) >> (8 * i)) & 0xFF);
        server.sendFrame(pdo);
        m_velocity -= 37;
    }

    SimCanOpenBus m_bus;
    QTimer m_pdoTimer;
    qint32 m_velocity = 1500;
};

// Routes the worker's queued "configured" call to the bus.
class App : public QCoreApplication
{
    Q_OBJECT
public:
    using QCoreApplication::QCoreApplication;
    Bus *bus = nullptr;

public slots:
    void configured()
    {
        if (bus)
            bus->configured();
    }
};

} // namespace

int main(int argc, char **argv)
{
    registerModuleMessageTypes();
    App app(argc, argv);
    registerTorkMessageMetaType();

    Bus bus;
    app.bus = &bus;
    if (!bus.server.start()) {
        print(QStringLiteral("the loopback adapter server cannot listen\n"));
        return 1;
    }
    const QString port = QStringLiteral("ulvexnet:") + bus.server.address();
    print(QStringLiteral("loopback adapter server on %1\n").arg(port));

    DemoProject project(port);
    auto *host = new TorkModulesHost(&project);
    host->start();
    if (!host->doAction(TorkModulesHost::BuildModules)) {
        print(QStringLiteral("the module host did not build the project\n"));
        return 1;
    }
    for (auto it = project.moduleMap().cbegin(); it != project.moduleMap().cend(); ++it) {
        TorkModule *m = it.value();
        if (m && m->type() == QLatin1String("daqdemo"))
            print(QStringLiteral("module host: %1 -> %2 -> CAN Interface\n")
                      .arg(m->name(),
                           m->viaModule(QStringLiteral("CAN Interface"))
                               ? m->viaModule(QStringLiteral("CAN Interface"))->description()
                               : QStringLiteral("(no gateway)")));
    }

    const int rc = app.exec();
    host->doAction(TorkModulesHost::RemoveAllModules);
    TorkModulesHost::shutdownAndDelete(host);
    return rc;
}

#include "daq_sampling_demo.moc"
