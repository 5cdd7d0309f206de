/*
 * Simulates the motion and power states of a CiA 402 drive on top of a SimCanOpenDevice. The
 * device's write, read and reset hooks lead into one Profile, which moves the motor by the time
 * elapsed, acts on the controlword and then writes status, position and velocity back into the
 * object table. No timer or thread runs: motion is worked out only when an access, a reset or a
 * test's call comes in. The Profile is guarded by the device's lock, which the hooks already hold
 * and the drive's own methods take through withTable. Bootloader, script and update behaviour is
 * left to the SimDriveMaintenance inside the Profile.
 */
#include "support/simcia402drive.h"

#include <QtGlobal>

#include <chrono>
#include <cmath>

namespace {

enum class PowerState { SwitchOnDisabled, ReadyToSwitchOn, SwitchedOn, OperationEnabled, Fault };

constexpr quint16 Controlword = 0x6040;
constexpr quint16 Statusword = 0x6041;
constexpr quint16 Modes = 0x6060;
constexpr quint16 ModesDisplay = 0x6061;
constexpr quint16 ActualPosition = 0x6064;
constexpr quint16 ActualVelocity = 0x606C;
constexpr quint16 TargetPosition = 0x607A;
constexpr quint16 HomeOffset = 0x607C;
constexpr quint16 ProfileVelocity = 0x6081;
constexpr quint16 Resolution = 0x608F;
constexpr quint16 TargetVelocity = 0x60FF;
constexpr quint16 T9Velocity = 0x3400;
constexpr quint8 T9VelocitySub = 0x3F;
constexpr quint16 T9MotorState = 0x3403;
constexpr quint8 T9MotorStateSub = 4;

// Gives the statusword bits that depend on the power state alone; statusword() adds bits 10 and
// 12. The first four values have bit 9 (remote) set, the fault value has bit 3 alone. Enabled is
// 0237h: bits 0 to 2, bit 5 (no quick stop) and bit 9.
quint16 baseStatus(PowerState s)
{
    switch (s) {
    case PowerState::SwitchOnDisabled:
        return 0x0240;
    case PowerState::ReadyToSwitchOn:
        return 0x0221;
    case PowerState::SwitchedOn:
        return 0x0233;
    case PowerState::OperationEnabled:
        return 0x0237;
    case PowerState::Fault:
        return 0x0008;
    }
    return 0;
}

} // namespace

// The state behind the hooks. It has no lock of its own, so its members are touched only with the
// device's lock held, and its methods must not call the device's own methods.
struct SimCia402Drive::Profile {
    using Clock = std::chrono::steady_clock;

    Variant variant = Standard;
    PowerState power = PowerState::SwitchOnDisabled;
    // The last command taken, kept apart from object 6040h: command() needs it to find rising
    // edges, and the object may be held at a stuck value.
    quint16 controlword = 0;
    bool stuck = false;
    QByteArray stuckValue;

    double position = 0; // increments, kept finer than the object
    double velocity = 0; // revolutions per minute, signed
    bool moving = false; // profile position: on the way to target
    // Target and speed are copied when a move starts, so writing the objects during the move
    // changes nothing until the next rising edge of bit 4.
    double target = 0;
    double speed = 0; // profile position: revolutions per minute
    // Starts true, so a drive enabled for the first time shows 0637h (0237h with bit 10).
    bool targetReached = true;
    bool setPointAck = false;
    bool homingAttained = false;
    Clock::time_point last = Clock::now();
    AccessObserver observer;
    SimDriveMaintenance maintenance;

    bool operating() const { return power == PowerState::OperationEnabled; }
    bool halted() const { return controlword & 0x100; }

    // Increments per revolution from 608Fh.
    static double incrementsPerRevolution(SimCanOpenDevice::Table &t)
    {
        const double increments = t.unsignedValue(Resolution, 1);
        const double revolutions = t.unsignedValue(Resolution, 2);
        // A zero in either entry would give a division by zero or a motor that never moves, so the
        // ratio falls back to 1. With 4096 and 1 it is 4096 increments per revolution.
        return revolutions > 0 && increments > 0 ? increments / revolutions : 1.0;
    }

    double profileSpeed(SimCanOpenDevice::Table &t) const
    {
        return variant == T9 ? t.unsignedValue(T9Velocity, T9VelocitySub) : t.unsignedValue(ProfileVelocity, 0);
    }

    // Moves the motor by the time passed since the last call.
    void advance(SimCanOpenDevice::Table &t)
    {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        // Moved on even when the motor does not turn; otherwise the time spent disabled or halted
        // would be added as one jump on the next motion.
        last = now;
        const double perRevolution = incrementsPerRevolution(t);
        const int mode = t.signedValue(ModesDisplay, 0);
        // Zero unless a branch below sets it, so a halted, disabled or just arrived motor shows
        // standstill.
        velocity = 0;
        if (!operating() || halted())
            return;
        if (mode == 1 && moving && speed > 0) {
            // Example: 1000 rpm at 4096 increments per revolution for 0.03 s is 1000 / 60 * 4096 *
            // 0.03 = 2048 increments.
            const double step = speed / 60.0 * perRevolution * seconds;
            const double distance = target - position;
            // A step that would reach or pass the target lands exactly on it. The late call after
            // a long pause therefore cannot overshoot, and command() can later compare position
            // and target for equality.
            if (std::fabs(distance) <= step) {
                position = target;
                moving = false;
                targetReached = true;
            } else {
                position += distance > 0 ? step : -step;
                velocity = distance > 0 ? speed : -speed;
            }
        } else if (mode == 3) {
            velocity = t.signedValue(TargetVelocity, 0);
            position += velocity / 60.0 * perRevolution * seconds;
        }
    }

    quint16 statusword(SimCanOpenDevice::Table &t) const
    {
        quint16 s = baseStatus(power);
        if (!operating())
            return s;
        const int mode = t.signedValue(ModesDisplay, 0);
        if (targetReached || (mode == 3 && velocity == t.signedValue(TargetVelocity, 0)))
            s |= 0x0400;
        // Bit 12 depends on the mode: set-point acknowledge in profile position (1), homing
        // attained in homing (6).
        if ((mode == 1 && setPointAck) || (mode == 6 && homingAttained))
            s |= 0x1000;
        return s;
    }

    int motorState() const
    {
        // 0 is not switched on, 1 switched on, 2 enabled at standstill, 3 enabled and turning. It
        // relies on the velocity left by the last advance().
        switch (power) {
        case PowerState::SwitchedOn:
            return 1;
        case PowerState::OperationEnabled:
            return velocity != 0 ? 3 : 2;
        default:
            return 0;
        }
    }

    // Writes what the drive shows into its objects.
    void publish(SimCanOpenDevice::Table &t)
    {
        t.setNumber(Statusword, 0, statusword(t));
        // The object gets whole increments, cut towards zero (-0.7 shows as 0), while the fraction
        // stays in position, so frequent short steps lose nothing.
        t.setNumber(ActualPosition, 0, qint64(std::trunc(position)));
        t.setNumber(ActualVelocity, 0, qint64(std::lround(velocity)));
        if (variant == T9)
            t.setNumber(T9MotorState, T9MotorStateSub, motorState());
        // Runs after command(), so a stuck controlword is still obeyed; only the value read back
        // stays the old one.
        if (stuck)
            t.setValue(Controlword, 0, stuckValue);
    }

    void stopMotion()
    {
        // Leaves position and targetReached alone: a move broken off halfway does not count as
        // having arrived.
        moving = false;
        velocity = 0;
    }

    // The CiA 402 device control commands.
    void command(SimCanOpenDevice::Table &t, quint16 value)
    {
        const quint16 previous = controlword;
        controlword = value;
        // Edges are taken against the previous write, so repeating a value with bit 4 or 7 still
        // set starts nothing; the host has to clear the bit first.
        const bool rising7 = (value & 0x80) && !(previous & 0x80);
        const bool rising4 = (value & 0x10) && !(previous & 0x10);
        // Done before the fault check, so the acknowledge falls with bit 4 in every power state.
        if (!(value & 0x10))
            setPointAck = false;
        // Only a rising bit 7 leaves the fault, and the same write does nothing more; the host
        // then starts again from shutdown (06h).
        if (power == PowerState::Fault) {
            if (rising7)
                power = PowerState::SwitchOnDisabled;
            return;
        }
        const quint16 low = value & 0x0F;
        // Bit 1 clear is disable voltage; bit 1 set with bit 2 clear is quick stop, for example
        // 02h or 0Bh. Past this test both bits are set, so the low three bits can only be 6 or 7.
        if (!(value & 0x02) || (value & 0x06) == 0x02) {
            power = PowerState::SwitchOnDisabled; // disable voltage, quick stop
        } else if ((low & 0x07) == 0x06) {
            power = PowerState::ReadyToSwitchOn; // shutdown
        } else if (low == 0x07) {
            // Switch on disabled is left only by shutdown. The usual sequence 06h, 07h, 0Fh gives
            // the base states 0221h, 0233h, 0237h; 0Fh straight after 06h also enables.
            if (power != PowerState::SwitchOnDisabled)
                power = PowerState::SwitchedOn; // switch on, disable operation
        } else if (low == 0x0F) {
            if (power != PowerState::SwitchOnDisabled)
                power = PowerState::OperationEnabled;
        }
        if (!operating()) {
            stopMotion();
            return;
        }
        // Power has been updated by now, so one write such as 1Fh after 06h both enables the drive
        // and starts the motion.
        if (!rising4)
            return;
        const int mode = t.signedValue(ModesDisplay, 0);
        if (mode == 1) {
            // The target is taken as an absolute position. If the motor already stands there, no
            // move starts and target reached is set at once.
            target = t.signedValue(TargetPosition, 0);
            speed = profileSpeed(t);
            setPointAck = true;
            moving = target != position;
            targetReached = !moving;
        } else if (mode == 6) {
            // Homing takes no time: the current place simply becomes the home offset, and both
            // result bits are set in the same write.
            position = t.signedValue(HomeOffset, 0);
            stopMotion();
            homingAttained = true;
            targetReached = true;
        }
    }

    void written(SimCanOpenDevice::Table &t, quint16 index, quint8 sub)
    {
        // Told first, so it sees the value as the host wrote it, before maintenance acts or
        // publish() puts a stuck controlword back.
        if (observer)
            observer(true, index, sub, t.value(index, sub));
        // A write that maintenance claims ends here and neither moves the motor nor refreshes the
        // status objects.
        if (maintenance.written(t, index, sub))
            return;
        // Must come before the command or mode change, so that the time already passed is counted
        // under the old controlword and mode.
        advance(t);
        if (index == Controlword && sub == 0)
            command(t, quint16(t.unsignedValue(Controlword, 0)));
        else if (index == Modes && sub == 0) {
            t.setNumber(ModesDisplay, 0, t.signedValue(Modes, 0));
            // Any write to 6060h clears this, even one that repeats the current mode, so homing
            // has to be run again.
            homingAttained = false;
        }
        publish(t);
    }

    void read(SimCanOpenDevice::Table &t)
    {
        advance(t);
        publish(t);
    }

    void reset(SimCanOpenDevice::Table &t)
    {
        // Position and displayed mode are kept over a reset. Clearing the controlword makes the
        // next bit 4 or 7 count as a rising edge.
        advance(t);
        power = PowerState::SwitchOnDisabled;
        controlword = 0;
        stopMotion();
        maintenance.reset(t);
        publish(t);
    }
};

SimCia402Drive::SimCia402Drive(quint8 nodeId, Variant variant)
    : m_device(std::make_shared<SimCanOpenDevice>(nodeId)),
      m_profile(std::make_shared<Profile>()),
      m_variant(variant)
{
    m_profile->variant = variant;
    // Objects are created here because setNumber leaves an absent object absent: one that
    // publish() fills must exist before it can show anything.
    SimCanOpenDevice &d = *m_device;
    d.setUnsigned(0x1018, 0, 4, 1, false);
    d.setUnsigned(0x1018, 1, VendorId, 4, false);
    d.setUnsigned(0x1018, 2, variant == T9 ? 0x0309 : 0x0402, 4, false);
    d.setUnsigned(0x1018, 3, 0x00010000, 4, false);
    // The serial follows the first node ID (5 gives 00A00005h), so drives built with different IDs
    // can be told apart by their LSS address. The identity below must repeat these four values.
    d.setUnsigned(0x1018, 4, 0x00A00000u + nodeId, 4, false);
    d.setLssIdentity(VendorId, variant == T9 ? 0x0309 : 0x0402, 0x00010000, 0x00A00000u + nodeId);
    d.setSigned(0x3500, 2, 0, 1);
    d.setSigned(0x3500, 3, 0, 1);
    d.setUnsigned(Controlword, 0, 0, 2);
    d.setUnsigned(Statusword, 0, baseStatus(PowerState::SwitchOnDisabled), 2, false);
    d.setSigned(Modes, 0, 0, 1);
    d.setSigned(ModesDisplay, 0, 0, 1, false);
    d.setSigned(ActualPosition, 0, 0, 4, false);
    d.setSigned(ActualVelocity, 0, 0, 4, false);
    d.setSigned(TargetPosition, 0, 0, 4);
    d.setSigned(HomeOffset, 0, 0, 4);
    d.setUnsigned(ProfileVelocity, 0, 1000, 4);
    // advance() does not read these ramps; simulated moves start and stop at full speed.
    d.setUnsigned(0x6083, 0, 5000, 4);
    d.setUnsigned(0x6084, 0, 5000, 4);
    d.setUnsigned(Resolution, 0, 2, 1, false);
    d.setUnsigned(Resolution, 1, 4096, 4);
    d.setUnsigned(Resolution, 2, 1, 4);
    d.setSigned(0x6098, 0, 0, 1);
    d.setUnsigned(0x6099, 0, 2, 1, false);
    d.setUnsigned(0x6099, 1, 500, 4);
    d.setUnsigned(0x6099, 2, 100, 4);
    d.setUnsigned(0x609A, 0, 10, 4);
    d.setUnsigned(0x60B8, 0, 0, 2);
    d.setSigned(TargetVelocity, 0, 0, 4);
    if (variant == T9) {
        // On a T9 this replaces 6081h as the source of the profile speed and is two bytes wide,
        // not four.
        d.setUnsigned(T9Velocity, T9VelocitySub, 1000, 2);
        d.setUnsigned(T9MotorState, T9MotorStateSub, 0, 1, false);
        d.setUnsigned(0x6073, 0, 100, 2);
        d.setUnsigned(0x607F, 0, 0, 4);
        d.setUnsigned(0x6080, 0, 0, 4);
    }
    m_profile->maintenance.install(d, variant == T9);
    d.setLssAppliesOnReset(true);
    // The hooks hold the Profile itself, not this object, so they stay valid when the shared
    // device outlives the drive.
    const std::shared_ptr<Profile> profile = m_profile;
    d.setResetHook([profile](SimCanOpenDevice::Table &t) { profile->reset(t); });
    d.setWriteHook(
        [profile](SimCanOpenDevice::Table &t, quint16 index, quint8 sub) { profile->written(t, index, sub); });
    d.setReadHook([profile](SimCanOpenDevice::Table &t, quint16 index, quint8 sub) {
        // The observer is told of the read before the value is brought up to date; the motor is
        // advanced last, just before the read is served.
        if (profile->observer)
            profile->observer(false, index, sub, t.value(index, sub));
        profile->maintenance.read(t, index, sub);
        profile->read(t);
    });
}

SimCia402Drive::~SimCia402Drive() = default;

quint8 SimCia402Drive::nodeId() const
{
    return m_device->nodeId();
}

quint16 SimCia402Drive::statusword()
{
    quint16 s = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        // Table access runs no read hook, so the motor is advanced here first; the observer does
        // not hear of it. position() and velocity() work the same way.
        m_profile->read(t);
        s = quint16(t.unsignedValue(Statusword, 0));
    });
    return s;
}

qint32 SimCia402Drive::position()
{
    qint32 p = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        m_profile->read(t);
        p = t.signedValue(ActualPosition, 0);
    });
    return p;
}

qint32 SimCia402Drive::velocity()
{
    qint32 v = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        m_profile->read(t);
        v = t.signedValue(ActualVelocity, 0);
    });
    return v;
}

int SimCia402Drive::modeDisplay()
{
    int m = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &t) { m = t.signedValue(ModesDisplay, 0); });
    return m;
}

quint16 SimCia402Drive::lastControlword()
{
    quint16 c = 0;
    // Taken from the Profile, so it shows the command really received even while 6040h is stuck; 0
    // after a reset.
    m_device->withTable([&](SimCanOpenDevice::Table &) { c = m_profile->controlword; });
    return c;
}

void SimCia402Drive::setResolution(quint32 increments, quint32 revolutions)
{
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        t.setNumber(Resolution, 1, increments);
        t.setNumber(Resolution, 2, revolutions);
    });
}

void SimCia402Drive::powerLoss()
{
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        m_profile->advance(t);
        // Unlike a reset, this keeps the last controlword and gives no boot-up message. The host
        // has to send shutdown before it can enable again.
        m_profile->power = PowerState::SwitchOnDisabled;
        m_profile->stopMotion();
        m_profile->publish(t);
    });
}

void SimCia402Drive::fault()
{
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        m_profile->advance(t);
        // If bit 7 was already set in the last controlword, the host must clear it and set it
        // again to leave the fault.
        m_profile->power = PowerState::Fault;
        m_profile->stopMotion();
        m_profile->publish(t);
    });
}

void SimCia402Drive::setControlwordStuck(bool stuck)
{
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        m_profile->stuck = stuck;
        // Freezes the value the object holds at this moment. After the release it stays until the
        // next write.
        m_profile->stuckValue = t.value(Controlword, 0);
    });
}

void SimCia402Drive::setAccessObserver(AccessObserver observer)
{
    // The observer is called with the device's lock held, so it must not call methods of this
    // drive or its device: they would wait for that lock for ever.
    m_device->withTable([&](SimCanOpenDevice::Table &) { m_profile->observer = std::move(observer); });
}

CanFrameRecord SimCia402Drive::emergency(quint16 code, quint8 errorRegister, const QByteArray &data) const
{
    return m_device->emergencyFrame(code, errorRegister, data);
}

bool SimCia402Drive::inBootloader()
{
    bool b = false;
    // This and the getters below copy the state out under the lock, so a test may poll them while
    // another thread serves frames.
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.inBootloader; });
    return b;
}

QByteArray SimCia402Drive::collectedImage()
{
    QByteArray b;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.collected; });
    return b;
}

QByteArray SimCia402Drive::flashedImage()
{
    QByteArray b;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.flashed; });
    return b;
}

QList<int> SimCia402Drive::programControlWrites()
{
    QList<int> l;
    m_device->withTable([&](SimCanOpenDevice::Table &) { l = m_profile->maintenance.programControl; });
    return l;
}

int SimCia402Drive::applicationStarts()
{
    int n = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &) { n = m_profile->maintenance.applicationStarts; });
    return n;
}

QByteArray SimCia402Drive::scriptImage()
{
    QByteArray b;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.scriptImage; });
    return b;
}

int SimCia402Drive::scriptDownloads()
{
    int n = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &) { n = m_profile->maintenance.scriptDownloads; });
    return n;
}

bool SimCia402Drive::scriptRunning()
{
    bool b = false;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.scriptRunning; });
    return b;
}

void SimCia402Drive::setScriptOutput(const QByteArray &printed)
{
    m_device->withTable([&](SimCanOpenDevice::Table &) { m_profile->maintenance.scriptOutput = printed; });
}

void SimCia402Drive::setScriptError(int pyMiteCode)
{
    m_device->withTable([&](SimCanOpenDevice::Table &) { m_profile->maintenance.scriptError = pyMiteCode; });
}

QVector<CanFrameRecord> SimCia402Drive::scriptPrint(const QByteArray &text)
{
    QVector<CanFrameRecord> frames;
    m_device->withTable([&](SimCanOpenDevice::Table &t) {
        // Without a running script the result is empty. The frames are handed to the caller.
        if (m_profile->maintenance.scriptRunning)
            frames = SimDriveMaintenance::printFrames(t, text);
    });
    return frames;
}

void SimCia402Drive::setT9Update(const SimT9Update &update)
{
    m_device->withTable([&](SimCanOpenDevice::Table &) {
        // Settings and timer change under one lock, so no request meets the new update with the
        // old one's timer still running.
        m_profile->maintenance.update = update;
        m_profile->maintenance.statusTimer.invalidate();
    });
}

QByteArray SimCia402Drive::t9UpdateImage()
{
    QByteArray b;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.updateImage; });
    return b;
}

bool SimCia402Drive::t9UpdateImageRead()
{
    bool b = false;
    m_device->withTable([&](SimCanOpenDevice::Table &) { b = m_profile->maintenance.updateImageRead; });
    return b;
}

int SimCia402Drive::t9UpdateState()
{
    int n = 0;
    m_device->withTable([&](SimCanOpenDevice::Table &) { n = m_profile->maintenance.updateState; });
    return n;
}

void SimCia402Drive::powerCycle(SimCanOpenBus &bus)
{
    // Goes through the bus, not straight to the device, so that the boot-up message reaches the
    // hosts. The reset hook runs on the way and takes the device's lock as held, so this must not
    // be called from inside withTable.
    bus.powerCycle(*m_device);
}
