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
#include "canopen/nodekeys.h"
#include "drivedemosupport.h"
#include "support/simdrivemaintenance.h"

namespace {

using drivedemo::fail;
using drivedemo::out;

// What the firmware panel shows: info texts and progress, each transfer
// percentage only at every tenth step.
struct PanelView {
    QStringList infos;
    int lastTenth = -1;
    int lastProgressTenth = -1;

    bool take(drivedemo::Panel &panel, const TorkMessage &msg)
    {
        if (msg.type == TM_INFOTEXT) {
            const QString info = msg.data.toString();
            infos.append(info);
            if (info.startsWith(QLatin1String("Downloading ")) && info.endsWith(QLatin1Char('%'))) {
                const int percent = info.mid(12).chopped(1).toInt();
                if (percent / 10 == lastTenth)
                    return true;
                lastTenth = percent / 10;
            }
            panel.print(QStringLiteral("   info: ") + info);
            return true;
        }
        if (msg.type == TM_PROGRESS) {
            const int value = msg.data.toInt();
            if (msg.status == TS_INFO && value / 10 == lastProgressTenth && value != 100)
                return true;
            lastProgressTenth = value / 10;
            panel.print(QStringLiteral("   progress: %1%2")
                            .arg(value)
                            .arg(msg.status == TS_INFO ? QString() : QStringLiteral(" (failed)")));
            return true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    drivedemo::Application app(argc, argv);

    // The bus: the loopback adapter server with the drive at node 3.
    drivedemo::Bench bench(3);
    if (const char *failure = bench.open(QStringLiteral("drive_maintenance_demo.torkpro")))
        return fail(failure);
    SimCia402Drive &sim = bench.sim;
    // 80 length-headed records of 240 data bytes.
    const QByteArray image = SimDriveMaintenance::firmwareImage(80, 240);
    const QString firmware = bench.dir.filePath(QStringLiteral("drive_fw.bin"));
    QFile fw(firmware);
    if (!fw.open(QIODevice::WriteOnly) || fw.write(image) != image.size() || !fw.flush())
        return fail("cannot write the firmware file");
    fw.close();
    out() << "drive module " << bench.drive->name() << " over " << bench.server.address()
          << ", simulated drive node 3, firmware of " << image.size() << " bytes\n";

    bool ok = false;
    {
        drivedemo::Panel panel(bench.drive, 90000);
        PanelView view;
        panel.onMessage = [&](const TorkMessage &msg) { return view.take(panel, msg); };
        // Waits for an info text that arrives from now on.
        const auto waitNewInfo = [&](const QString &info) {
            const int from = view.infos.size();
            return panel.waitFor([&] { return view.infos.mid(from).contains(info); });
        };

        ok = [&] {
            const TorkMessage download = panel.send(TM_DRIVE_DOWNLOAD_START, QStringLiteral("b,") + firmware);
            if (!panel.waitAnswer(download) || !waitNewInfo(QStringLiteral("Idle")))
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
            if (!waitNewInfo(QStringLiteral("Waiting for Drive/Voltage Reset")))
                return false;
            out() << "         (voltage reset of the drive)\n";
            out().flush();
            sim.powerCycle(bench.bus);
            // Answered by Idle once the drive booted at its new ID.
            return panel.waitAnswer(newId);
        }();
        out() << (ok ? "done" : "FAILED") << ": simulated drive at node " << sim.nodeId() << ", module NodeId "
              << bench.drive->property(NodeKeys::NodeId) << ", application started " << sim.applicationStarts()
              << " time(s)\n";
        out().flush();
    }
    bench.close();
    return ok ? 0 : 1;
}
