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
// Maintenance (simdrivemaintenance.h):
// - the bootloader: program control 1F51h.1 = 128 restarts the drive into
//   its bootloader (boot-up; 1000h then reads 10000000h), 3 erases, 131
//   finishes the image (1F56h.1 becomes its byte sum), 1 starts the
//   application with a boot-up; 1F50h.1 collects the records written in the
//   bootloader. Block downloads to 1F50h.1 work only when the block size
//   equals the segments of the record (setBlockSize(0) on the device, the
//   default); a generic size (setBlockSize(127)) has them aborted, which
//   makes the host fall back to segmented transfer;
// - the script loader: between the start and end markers of
//   canopen/drivescriptloader.h written to 2F50h.1, 2F50h.2 collects the
//   chunks of the image; 3500h.2 = 1 starts the script, which prints its
//   output as FF50h emergencies and may raise a 6200h script error;
// - the T9 update (T9 variant): 3403h.6 = 1 reads the image from the card
//   folder and reports 1 on 3403h.7 for a number of polls, then 2 when the
//   image is the expected one (SimT9Update);
// - LSS as a drive does it: a stored node ID and bit rate are taken up only
//   at an NMT reset to the drive's current ID or at a power cycle; at a bit
//   rate it no longer uses the drive is silent. An NMT reset also leaves
//   the bootloader and stops the script.
//
// The device may outlive this object; every method may be called from any
// thread.
#include "support/simcanopendevice.h"
#include "support/simdrivemaintenance.h"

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

    // The bootloader.
    bool inBootloader();
    QByteArray collectedImage(); // records in 1F50h.1 since the last erase
    QByteArray flashedImage(); // the image as it stood at program control 131
    QList<int> programControlWrites();
    int applicationStarts();

    // The script loader and the script.
    QByteArray scriptImage(); // name header and chunks of the last complete download
    int scriptDownloads();
    bool scriptRunning();
    void setScriptOutput(const QByteArray &printed);
    void setScriptError(int pyMiteCode); // 0: none
    // FF50h emergencies of text the running script prints; none while it
    // is stopped.
    QVector<CanFrameRecord> scriptPrint(const QByteArray &text);

    // The T9 update.
    void setT9Update(const SimT9Update &update);
    QByteArray t9UpdateImage(); // read from the card when the update started
    bool t9UpdateImageRead();
    int t9UpdateState();

    // The voltage reset: the drive takes up a stored LSS configuration and
    // boots; its boot-up message goes on the bus.
    void powerCycle(SimCanOpenBus &bus);

    // The emergency message of this drive, to put on the bus with
    // AsciiCanAdapterServer::sendFrame or SimCanOpenBus::transmit.
    CanFrameRecord emergency(quint16 code, quint8 errorRegister, const QByteArray &data = QByteArray()) const;

    struct Profile; // the state machine and motion, shared with the hooks

private:
    std::shared_ptr<SimCanOpenDevice> m_device;
    std::shared_ptr<Profile> m_profile;
    Variant m_variant;
};
