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
#include "drivedemosupport.h"

namespace {

using drivedemo::fail;
using drivedemo::out;

// What the drive's panel shows: info texts and actual positions.
struct PanelView {
    QString info;
    float position = 0;
    bool hasPosition = false;

    bool take(drivedemo::Panel &panel, const TorkMessage &msg)
    {
        switch (msg.type) {
        case TM_INFOTEXT:
            info = msg.data.toString();
            panel.print(QStringLiteral("   info: ") + info);
            return true;
        case TM_GET_ACTUAL_POSITION:
            position = msg.data.toFloat();
            hasPosition = true;
            panel.print(QStringLiteral("   actual position: %1 revolutions").arg(double(position)));
            return true;
        default:
            // Velocities and statuswords are not printed either.
            return false;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    drivedemo::Application app(argc, argv);

    // The bus: the loopback adapter server with a CiA 402 drive on it.
    drivedemo::Bench bench(5);
    if (const char *failure = bench.open(QStringLiteral("drive_demo.torkpro")))
        return fail(failure);
    SimCia402Drive &sim = bench.sim;
    out() << "drive module " << bench.drive->name() << " over " << bench.server.address()
          << ", simulated drive node 5\n";

    bool ok = false;
    {
        drivedemo::Panel panel(bench.drive, 30000);
        PanelView view;
        panel.onMessage = [&](const TorkMessage &msg) { return view.take(panel, msg); };
        const auto waitPosition = [&](float revolutions) {
            return panel.waitFor([&] { return view.hasPosition && qAbs(view.position - revolutions) < 1e-4f; });
        };
        const auto waitInfo = [&](const QString &info) { return panel.waitFor([&] { return view.info == info; }); };

        ok = [&] {
            if (!panel.waitAnswer(panel.send(TM_DRIVE_START)))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SET_PROFILE_MODE, 1)) || !waitInfo(QStringLiteral("Position Mode")))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SETPROPERTY, QStringLiteral("TargetPosition=2.5"))))
                return false;
            if (!panel.waitAnswer(panel.send(TM_DRIVE_GO_TO_TARGET, 1)) || !waitPosition(2.5f))
                return false;
            if (!panel.waitAnswer(panel.send(TM_SET_PROFILE_MODE, 6)) || !waitInfo(QStringLiteral("Homing Mode")))
                return false;
            if (!panel.waitAnswer(panel.send(TM_DRIVE_START_HOMING, 35)) || !waitPosition(0.0f))
                return false;
            return panel.waitAnswer(panel.send(TM_DRIVE_STOP)) && waitInfo(QStringLiteral("Idle"));
        }();
        out() << (ok ? "done" : "FAILED") << ": simulated drive at " << sim.position() << " increments, statusword "
              << QStringLiteral("%1h").arg(sim.statusword(), 4, 16, QLatin1Char('0')) << ", controlword "
              << sim.lastControlword() << "\n";
        out().flush();
    }
    bench.close();
    return ok ? 0 : 1;
}
