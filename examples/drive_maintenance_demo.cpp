// Maintenance of a positioning drive on a simulated CANopen bus: a
// firmware image is flashed into the drive's bootloader by SDO block
// transfer, then the drive is given node ID 5 by LSS, selected by the
// serial number the module reads from it. The drive takes up its new ID
// only at a voltage reset; the demo stands in for the user and
// power-cycles the simulated drive while the module waits for the reboot.
//
// A small project with a CAN interface module (ULVEX network adapter on the
// loopback adapter server) and a drive module is loaded; the module host
// builds both and puts a CANopen gateway between them. The simulated drive
// starts at node ID 3. The demo prints the drive module's info texts,
// progress reports and answers.
//   build/examples/drive_maintenance_demo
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

// A firmware image of 80 length-headed records of 240 data bytes: a
// 16-byte header whose bytes 8..11 hold the data length, then the data.
QByteArray firmwareImage()
{
    QByteArray image;
    for (int r = 0; r < 80; ++r) {
        QByteArray header(16, '\0');
        header[0] = char(r);
        header[8] = char(240);
        image += header;
        for (int i = 0; i < 240; ++i)
            image += char((r * 7 + i) & 0xFF);
    }
    return image;
}

// Plays the firmware panel: sends requests, prints what comes back.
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
    bool waitFor(const std::function<bool()> &pred, int timeoutMs = 90000)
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

    // Waits for an info text that arrives from now on.
    bool waitNewInfo(const QString &info)
    {
        const int from = m_infos.size();
        return waitFor([&] { return m_infos.mid(from).contains(info); });
    }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void msgIn(const TorkMessage &msg)
    {
        if (msg.type == TM_INFOTEXT) {
            const QString info = msg.data.toString();
            m_infos.append(info);
            // The percentage of the transfer: every tenth step is shown.
            if (info.startsWith(QLatin1String("Downloading ")) && info.endsWith(QLatin1Char('%'))) {
                const int percent = info.mid(12).chopped(1).toInt();
                if (percent / 10 == m_lastTenth)
                    return;
                m_lastTenth = percent / 10;
            }
            print(QStringLiteral("   info: ") + info);
            return;
        }
        if (msg.type == TM_PROGRESS) {
            const int value = msg.data.toInt();
            if (msg.status == TS_INFO && value / 10 == m_lastProgressTenth && value != 100)
                return;
            m_lastProgressTenth = value / 10;
            print(QStringLiteral("   progress: %1%2")
                      .arg(value)
                      .arg(msg.status == TS_INFO ? QString() : QStringLiteral(" (failed)")));
            return;
        }
        // Status ticks, property notices and statuswords are not printed;
        // answers are.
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
    QStringList m_infos;
    int m_lastTenth = -1;
    int m_lastProgressTenth = -1;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(drivedemo::quietHandler);
    QApplication app(argc, argv);
    drivedemo::registerTypes();

    // The bus: the loopback adapter server with the drive at node 3.
    SimCia402Drive sim(3);
    SimCanOpenBus bus;
    bus.addDevice(sim.device());
    AsciiCanAdapterServer server;
    if (!server.start())
        return fail("the loopback adapter server did not start");
    bus.attach(server);

    QTemporaryDir dir;
    const QString path =
        drivedemo::writeProject(dir.path(), QStringLiteral("drive_maintenance_demo.torkpro"), server.address(), 3);
    if (path.isEmpty())
        return fail("cannot write the project file");
    const QByteArray image = firmwareImage();
    const QString firmware = dir.filePath(QStringLiteral("drive_fw.bin"));
    QFile fw(firmware);
    if (!fw.open(QIODevice::WriteOnly) || fw.write(image) != image.size() || !fw.flush())
        return fail("cannot write the firmware file");
    fw.close();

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
        out() << "drive module " << drive->name() << " over " << server.address()
              << ", simulated drive node 3, firmware of " << image.size() << " bytes\n";

        Panel panel;
        QObject::connect(&panel, &Panel::msgOut, drive, &TorkModule::slaveIn);
        QObject::connect(drive, &TorkModule::slaveOut, &panel, &Panel::msgIn);

        const bool ok = [&] {
            const TorkMessage download = panel.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("b,") + firmware);
            if (!panel.waitAnswer(download) || !panel.waitNewInfo(QStringLiteral("Idle")))
                return false;
            if (sim.flashedImage() != image)
                return false;
            out() << "         the bootloader holds the image; program control " << [&] {
                QStringList values;
                for (int v : sim.programControlWrites())
                    values.append(QString::number(v));
                return values.join(QStringLiteral(", "));
            }() << "\n";
            const TorkMessage newId = panel.send(TM_DRIVE_NEW_ID, QStringLiteral("5,read"));
            if (!panel.waitNewInfo(QStringLiteral("Waiting for Drive/Voltage Reset")))
                return false;
            out() << "         (voltage reset of the drive)\n";
            out().flush();
            sim.powerCycle(bus);
            // Answered by Idle once the drive booted at its new ID.
            return panel.waitAnswer(newId);
        }();
        out() << (ok ? "done" : "FAILED") << ": simulated drive at node " << sim.nodeId() << ", module NodeId "
              << drive->property(QStringLiteral("NodeId")) << ", application started " << sim.applicationStarts()
              << " time(s)\n";
        out().flush();
        result = ok ? 0 : 1;
        QObject::disconnect(&panel, nullptr, drive, nullptr);
        project.close(false);
    }
    server.stop();
    return result;
}

#include "drive_maintenance_demo.moc"
