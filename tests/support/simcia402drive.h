#pragma once
// A CiA 402 positioning drive on the simulated CANopen bus: a
// SimCanOpenDevice with the drive's objects and a profile that follows
// the controlword through the CiA 402 state machine and moves the motor
// in real time.
//
// Objects: 6040h controlword (reads back exactly what was written), 6041h
// statusword, 6060h/6061h modes of operation and display, 6064h actual
// position, 606Ch actual velocity, 607Ah target position, 607Ch home
// offset, 6081h profile velocity, 6083h/6084h acceleration/deceleration,
// 6098h homing method, 6099h.1/.2 homing speeds, 609Ah homing
// acceleration, 60B8h switch word, 60FFh target velocity, 608Fh.1/.2
// position encoder resolution (4096 increments per revolution), 3500h.2
// script run state, 3500h.3 script error, 1018h identity (vendor 27Dh).
// The T9 variant adds 3400h.3Fh (its profile velocity, used instead of
// 6081h), 3403h.4 motor state, 6073h maximum current, 607Fh and 6080h.
//
// Statusword: Switch On Disabled 0240h, Ready To Switch On 0221h,
// Switched On 0233h, Operation Enabled 0237h, Fault 0008h. In Operation
// Enabled bit 10 is "target reached" and bit 12 "set-point acknowledge"
// (homing attained in mode 6).
//
// Motion is computed from the time elapsed when an object is read or
// written: velocities are in revolutions per minute; in profile position
// mode (1) a rising controlword bit 4 takes 607Ah as the new set-point and
// the position moves toward it at the profile velocity, setting bit 10 on
// arrival; bit 8 (halt) holds it; in profile velocity mode (3) the
// velocity follows 60FFh; a rising bit 4 in homing mode (6) sets the
// position to the home offset 607Ch.
//
// T9 motor state (3403h.4): 0 off, 1 switched on, 2 operation enabled,
// 3 moving.
//
// The device may outlive this object; every method may be called from any
// thread.
#include "support/simcanopendevice.h"

#include <functional>
#include <memory>

class SimCia402Drive
{
public:
    enum Variant { Standard, T9 };
    static constexpr quint32 VendorId = 0x27D;

    explicit SimCia402Drive(quint8 nodeId, Variant variant = Standard);
    ~SimCia402Drive();
    SimCia402Drive(const SimCia402Drive &) = delete;
    SimCia402Drive &operator=(const SimCia402Drive &) = delete;

    std::shared_ptr<SimCanOpenDevice> device() const { return m_device; }
    Variant variant() const { return m_variant; }
    quint8 nodeId() const;

    // The drive as it stands now (motion brought up to date).
    quint16 statusword();
    qint32 position(); // increments
    qint32 velocity(); // revolutions per minute
    int modeDisplay();
    // The value last written to 6040h (whatever a read-back shows).
    quint16 lastControlword();

    void setResolution(quint32 increments, quint32 revolutions);

    // Failure hooks.
    // Power lost: Switch On Disabled (0240h), the motor stops.
    void powerLoss();
    // A drive fault: statusword 0008h until a fault reset (rising bit 7).
    void fault();
    // From now on 6040h reads back the value it holds at this moment,
    // whatever is written; the drive still obeys the writes.
    void setControlwordStuck(bool stuck);
    // Called under the device's lock after every write and before every
    // read the drive serves (write false), for timing and tracing: it must
    // be quick and must not call back into the drive or its device.
    using AccessObserver = std::function<void(bool write, quint16 index, quint8 subIndex, const QByteArray &value)>;
    void setAccessObserver(AccessObserver observer);

    // The emergency message of this drive, to put on the bus with
    // AsciiCanAdapterServer::sendFrame or SimCanOpenBus::transmit.
    CanFrameRecord emergency(quint16 code, quint8 errorRegister, const QByteArray &data = QByteArray()) const;

    struct Profile; // the state machine and motion, shared with the hooks

private:
    std::shared_ptr<SimCanOpenDevice> m_device;
    std::shared_ptr<Profile> m_profile;
    Variant m_variant;
};
