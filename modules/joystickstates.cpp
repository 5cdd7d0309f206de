/*
 * Runs the joystick worker as a state machine: Root sets the rest values and moves to Idle, a
 * start or open request leads to Running, and a stop or close request leads back. While Running, a
 * cycle handles the master's requests first and then, once the update interval has passed, reads
 * the joystick and publishes axes and buttons as properties. Interval, timer and reader live in
 * the box of Running.
 */
#include "modules/joystickstates.h"

#include "core/runtimestatus.h"
#include "core/torkmodule.h"

namespace JoystickInterfaceStates {

namespace {
QString errorText(int result)
{
    switch (result) {
    case TorkJoystickReader::NoDriver:
        return TorkModWorkerStates::Top::tr("No driver");
    case TorkJoystickReader::InvalidParameters:
        return TorkModWorkerStates::Top::tr("Invalid joyGetPos() parameters");
    case TorkJoystickReader::CannotCapture:
        return TorkModWorkerStates::Top::tr("Could not capture input");
    case TorkJoystickReader::Unplugged:
        return TorkModWorkerStates::Top::tr("Not plugged in");
    default:
        return TorkModWorkerStates::Top::tr("Unexpected error");
    }
}
} // namespace

// --- Root -------------------------------------------------------------------------

void Root::cycle()
{
    resetValues();
    setState<Idle>();
}

void Root::setValue(const QString &name, const QString &value)
{
    setProperty(name, value);
}

// 32767 is the middle of the 0 to 65535 axis range, so a stopped or failed joystick reads as
// centred with both buttons up.
void Root::resetValues()
{
    setValue(QStringLiteral("xpos"), QStringLiteral("32767"));
    setValue(QStringLiteral("ypos"), QStringLiteral("32767"));
    setValue(QStringLiteral("zpos"), QStringLiteral("32767"));
    setValue(QStringLiteral("Button1Pressed"), QStringLiteral("0"));
    setValue(QStringLiteral("Button2Pressed"), QStringLiteral("0"));
}

// --- Idle -------------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
    setRuntimeInfo(tr("Idle"));
    setReadOnly(QStringLiteral("xpos,ypos,zpos,Button1Pressed,Button2Pressed"));
}

void Idle::cycle()
{
    takeMasterRequests([this](TorkMessage &msg) {
        if (!isRequest(msg, TM_START, TM_COMM_OPEN))
            return true;
        answer(msg);
        setState<Running>();
        return false;
    });
}

// --- Running ----------------------------------------------------------------------

void Running::entry()
{
    setRuntimeStatus(RuntimeStatus::Running);
    setRuntimeInfo(tr("Running"));
    setReadOnly(QStringLiteral("xpos,ypos,zpos,Button1Pressed,Button2Pressed,JoystickID [1|2]"));
    JoystickPoll &b = box();
    // Read once per entry, so a changed setting takes effect at the next start. A text that is no
    // number gives 0, which polls in any cycle at least 1 ms after the last poll.
    b.updateIntervalMs = property(QStringLiteral("UpdateInterval")).toInt();
    b.secondJoystick = property(QStringLiteral("JoystickID")) == QLatin1String("2");
    b.pollTimer.start();
}

void Running::exit()
{
    resetValues();
}

void Running::cycle()
{
    bool stopped = false;
    const bool wired = takeMasterRequests([this, &stopped](TorkMessage &msg) {
        if (isRequest(msg, TM_START, TM_COMM_OPEN)) {
            answer(msg);
        } else if (isRequest(msg, TM_STOP, TM_COMM_CLOSE)) {
            answer(msg);
            setState<Idle>();
            stopped = true;
            return false;
        }
        return true;
    });
    // A poll after a stop would still read the device and publish values for a state that is being
    // left.
    if (!wired || stopped)
        return;
    JoystickPoll &b = box();
    if (b.pollTimer.elapsed() > b.updateIntervalMs) {
        poll();
        b.pollTimer.start();
    }
}

void Running::poll()
{
    JoystickPoll &b = box();
    JoystickPosition pos;
    // JoystickID "2" is number 1 here, which the reader knows as "js1"; any other text gives
    // number 0.
    const int result = b.reader.getPos(b.secondJoystick ? 1 : 0, pos);
    TorkModWorkerWithMacho *w = worker();
    if (!w)
        return;
    if (result == TorkJoystickReader::Ok) {
        setValue(QStringLiteral("xpos"), QString::number(pos.x));
        setValue(QStringLiteral("ypos"), QString::number(pos.y));
        setValue(QStringLiteral("zpos"), QString::number(pos.z));
        setValue(QStringLiteral("Button1Pressed"), (pos.buttons & 1u) ? QStringLiteral("1") : QStringLiteral("0"));
        setValue(QStringLiteral("Button2Pressed"), (pos.buttons & 2u) ? QStringLiteral("1") : QStringLiteral("0"));
        if (w->runtimeStatus() != RuntimeStatus::Running) {
            setRuntimeStatus(RuntimeStatus::Running);
            setRuntimeInfo(tr("Running"));
        }
        return;
    }
    // Acts on the change into the error only: later failed polls leave the status and the first
    // error text alone until a good read sets Running again.
    if (w->runtimeStatus() != RuntimeStatus::Error) {
        setRuntimeStatus(RuntimeStatus::Error);
        setRuntimeInfo(tr("Error: ") + errorText(result));
        resetValues();
    }
}

} // namespace JoystickInterfaceStates
