#pragma once
// TorkModCanInterface: the module that owns one CAN adapter driver (module
// types "canusb" and "quendal").
//
// Masters (CANopen gateways, data loggers, panels) send it TM_COMM_OPEN,
// TM_COMM_CLOSE and TM_CAN_FRAME requests and "CAN" interview steps, and
// receive every frame from the bus. The slave side (the CAN monitor) gets
// every frame, the transmitted ones included. Every 200 ms while open the
// accumulated event bits go both ways as TM_COMM_STATUS.
//
// The adapter is chosen from the "Port" property when the module opens;
// drivers come from a TorkCanDriverFactory (the process-wide one unless a
// factory is given before the thread starts).
#include "core/runtimestatus.h"
#include "core/torkmodule.h"

#include <QStringList>

#include <memory>

class TorkCanDriverFactory;

class TorkModCanInterface : public TorkModule
{
    Q_OBJECT
public:
    // True for a Baudrate value that asks for the bit-rate scan: any text
    // holding "scan" in any letter case, as the panel's "(Scan)", the
    // stored "scan" or a project file's own spelling.
    static bool isScanBitRate(const QString &value);

    // Event bits of TM_COMM_STATUS.
    enum EventBits {
        EventTransmitted = 0x01,
        EventReceived = 0x02,
        EventError = 0x04,
        EventBusError = 0x08,
        EventEmergency = 0x10, // identifier 0x081..0x0FF
        EventBootUp = 0x20, // identifier 0x701..0x77F
        EventAbove07F = 0x40, // identifier 0x080 or above
    };

    // Runtime status values.
    enum Status {
        StatusIdle = RuntimeStatus::Idle,
        StatusOpen = RuntimeStatus::Running,
        StatusPlaying = RuntimeStatus::Running + 1,
        StatusPaused = RuntimeStatus::Running + 2,
        StatusOpening = RuntimeStatus::Busy,
        StatusScanning = RuntimeStatus::Busy + 10,
        StatusUpdating = RuntimeStatus::Busy + 11,
        StatusError = RuntimeStatus::Error,
        // Added to the open status while a bus warning stands (Busy band).
        WarningOffset = RuntimeStatus::Busy,
    };

    explicit TorkModCanInterface(QObject *parent = nullptr);
    ~TorkModCanInterface() override;

    bool checkProperty(const QString &key, QString &value) override;
    bool statusToSlaves() const override { return true; }
    TorkModuleWorker *createWorker() override;

    // The factory the worker creates drivers with; set it before the
    // thread starts. Null means the process-wide factory.
    void setDriverFactory(std::shared_ptr<const TorkCanDriverFactory> factory);
    const TorkCanDriverFactory &driverFactory() const;

    // True for the maker's USB-to-drive interface (type "quendal"): never
    // scans and shows its open state without a bit rate.
    bool isQuendal() const;

private:
    std::shared_ptr<const TorkCanDriverFactory> m_factory;
};
