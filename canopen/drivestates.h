#pragma once
// The states of the positioning drive, below the node module's root:
//
//   NodeRoot
//    +- CommInit, CommAutoId     (opening communication, node ID scan)
//    +- DriveRoot                (request handler, script control, access key)
//        +- Idle
//        +- Error
//        +- Startup              (resolution, script stop, CiA 402 switch-on)
//        +- Operational          (status poll, profile modes, warnings)
//            +- VelocityMode
//            +- PositionMode     (go-to, extended go-to)
//            +- HomingMode
//        +- Downloading          (script and firmware download)
//            +- DownloadingViaQuendal (firmware through the USB interface device)
//        +- DriveScriptUpdate    (writes and compiles new script source)
//        +- ResetToFactory, StartApplication, WaitForReboot
//        +- ChangeNodeParameters (node ID and bit rate by LSS)
//
// DriveRoot registers Error as alias 1 and Idle as alias 2; before a pass
// through CommInit a state registers where to continue as alias 0.
//
// Files by theme: drivestates.cpp (DriveRoot, Idle, Error), drivestartup.cpp,
// driveoperation.cpp (Operational and its modes), drivemotion.cpp (go-to and
// homing), drivescriptcontrol.cpp (script control, slave messages,
// emergencies), drivedownload.cpp (Downloading, DownloadingViaQuendal),
// drivescriptupdate.cpp, drivereset.cpp (resets, reboot wait, node ID and
// bit rate).
#include "canopen/driveunits.h"
#include "canopen/extendedgoto.h"
#include "canopen/nodestates.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class DriveScriptPreprocessing;
class TorkModPosDrive;

namespace TorkNodeStates {

// The drive's numbers and flags. They live in the worker, not in
// DriveRoot's box: a pass through CommInit leaves DriveRoot and builds its
// box anew, but what the request handler stored before the pass is still
// needed after it.
struct DriveData {
    int targetVelocitySent = 0;
    int actualVelocity = 0;
    float actualPosition = 0;
    quint32 statusword = 0;
    int modeDisplay = 0;
    int controlword = 0; // the image: last written, or written next, to 6040h
    DriveResolution resolution;
    QElapsedTimer pollTimer;
    int pollCount = 0;
    int scriptState = -1;
    int scriptLine = 0;
    bool accessKeyPending = false;
    // A script start, stop or state request that came while communication
    // was closed: its interviews go out once communication is open.
    TorkMessage scriptRequestAfterComm;
    // A node-ID or bit-rate request, decoded by the request handler before
    // the pass through CommInit. The node ID keeps every bit of the number
    // asked for: an ID cut to 8 bits would re-address the drive to an ID
    // nobody asked for.
    quint32 newNodeId = 0;
    int newBitRate = 0;
    quint32 serialNumber = 0;
    bool readSerialNumber = false;
    // The LSS address of a selective change (1018h.1 to .4; a serial
    // number given in the request takes the place of the one read).
    quint32 lssAddress[4] = {0, 0, 0, 0};
    // The drive's last emergency since the start ("Emergency (2310h,02h,
    // 0102030405)"): a fault's warning names it, so it is not lost when
    // the fault follows before anyone saw the emergency.
    QString lastEmergency;
};

// DriveRoot's box: built anew at every entry.
struct DriveRootData {
    DriveRootData();
    ~DriveRootData();
    TorkMessage scriptRequest;
    TorkMessage scriptStatusInterview;
    QMap<int, QString> pyMiteErrors;
    QString scriptOutputLine;
    std::unique_ptr<DriveScriptPreprocessing> preprocessor;
};

struct DriveRoot : Macho::Link<DriveRoot, NodeRoot> {
    MACHO_STATE(DriveRoot)
    using Box = DriveRootData;
    void entry();
    void init();
    void cycle() override;

    DriveRootData &driveBox() { return Link<DriveRoot, NodeRoot>::box(); }
    DriveData &drive();
    TorkModPosDrive *posDrive();

    // Master side: false when the message was taken (the caller stops
    // reading master messages this tick).
    bool handleRequest(const TorkMessage &msg);
    bool handleScriptRequest(const TorkMessage &msg);
    // Slave side: script state answers, emergencies, object-list and
    // access-key answers; always true.
    bool handleDriveSlaveMessage(const TorkMessage &msg);
    // False when it moved the machine.
    bool followAccessKey();
    void decodeEmergency(quint16 code, quint8 errorRegister, const QByteArray &data);
    void sendScriptOutput(const QString &text, bool isError);
    // Sends the interviews of a script request that waited for
    // communication; in Error (communication failed) answers it with the
    // unknown state instead.
    void serveScriptRequestAfterComm(bool failed);

    // The messages of a resting state (Idle, Error): master requests through
    // handleRequest and handleScriptRequest, then, when none was taken, the
    // slave messages. True when a master message was taken.
    bool takeRestingMessages();

    // A property as a decimal integer (0 when it does not parse).
    int intProperty(QLatin1String name);
    // An interview sent down, stamped; returns it with its id.
    TorkMessage sendInterview(const QString &script);
    template <class S>
    bool isCurrent()
    {
        return machine().currentKey() == S::key();
    }

private:
    void sendScriptInterviews(const TorkMessage &answered, int command);
};

struct Idle : Macho::Link<Idle, DriveRoot> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct Error : Macho::Link<Error, DriveRoot> {
    MACHO_STATE(Error)
    void entry();
    void cycle() override;
};

struct StartupData {
    TorkMessage enableInterview;
    TorkMessage resolutionInterview;
};

struct Startup : Macho::Link<Startup, DriveRoot> {
    MACHO_STATE(Startup)
    using Box = StartupData;
    void entry();
    void cycle() override;
};

struct OperationalData {
    TorkMessage stopInterview;
    TorkMessage pollInterview;
    TorkMessage velocityInterview;
    ExtendedGoTo extended; // extendedRequest, its interviews, retries, last profile values
    QString heldInfo;
    int heldStatus = 0;
    bool infoHeld = false;
    bool pollPending = false;
    bool modeCheckSkip = false;
    bool isT9 = false;
    quint32 motorState = 0;
    QString velocityTemplate;
};

struct Operational : Macho::Link<Operational, DriveRoot> {
    MACHO_STATE(Operational)
    using Box = OperationalData;
    void entry();
    void exit();
    void cycle() override;

    OperationalData &op() { return Link<Operational, DriveRoot>::box(); }
    void setModeStatus(const QString &text, int status);

    // Go-to and homing (drivemotion.cpp).
    void resetSetPoint(bool force);
    void goToTarget(TorkMessage msg);
    void goToExtended(const TorkMessage &msg);
    void executeExtendedGoTo();
    void startHoming(TorkMessage msg);
    void extendedStatusRead(const TorkMessage &answer);

private:
    // Returns false when the tick is to stop taking master messages.
    bool handleOperatingRequest(const TorkMessage &msg);
    void stop(const TorkMessage &msg);
    void setProfileMode(TorkMessage msg);
    // Returns true when the machine moved.
    bool handleOperatingAnswer(const TorkMessage &msg);
    bool pollAnswered(const TorkMessage &msg);
    bool modeCheck();
    void sendPoll();
    void sendVelocity();
};

// Downloading's box: built anew at every entry. Interviews are prepared
// with their serial number; a message whose state is TS_CANCEL has not
// been prepared.
struct DownloadingData {
    QString mode;
    bool valid = false;
    bool failed = false;
    bool cancelling = false;
    QElapsedTimer cancelTimer; // runs only after a cancel or a failed transfer
    bool done = false;
    QString file;
    TorkMessage initInterview;
    TorkMessage downloadInterview;
    TorkMessage slowDownloadInterview;
    TorkMessage postDownloadInterview;
    TorkMessage abortInterview;
    TorkMessage finalInterview;
};

struct Downloading : Macho::Link<Downloading, DriveRoot> {
    MACHO_STATE(Downloading)
    using Box = DownloadingData;
    void entry();
    void exit();
    void cycle() override;

    DownloadingData &dl() { return Link<Downloading, DriveRoot>::box(); }
    // Sends a prepared interview down with its own serial number.
    void sendPrepared(const TorkMessage &interview);
    // The end of the download, tested in every tick: true when the machine
    // moved.
    bool endOfDownload(bool withSessionEnd);

protected:
    // One tick of a transfer, once the state's own checks passed: while it
    // runs, each stop request of the master becomes the current request and
    // `stopped` reacts to it; then the drive's messages go to `take` (false:
    // read no more) while no state change is pending; then the end test.
    void transferTick(TorkModule *m, const std::function<void()> &stopped,
                      const std::function<bool(const TorkMessage &)> &take, bool withSessionEnd);

private:
    void prepare();
    // False when the tick is to stop reading slave messages.
    bool takeSlaveMessage(const TorkMessage &msg);
};

struct DownloadingViaQuendalData {
    int updateState = 0;
    int updatePolls = 0;
};

struct DownloadingViaQuendal : Macho::Link<DownloadingViaQuendal, Downloading> {
    MACHO_STATE(DownloadingViaQuendal)
    using Box = DownloadingViaQuendalData;
    void entry();
    void cycle() override;

private:
    DownloadingViaQuendalData &q() { return Link<DownloadingViaQuendal, Downloading>::box(); }
    // False when the tick is to stop reading slave messages.
    bool takeSlaveMessage(const TorkMessage &msg);
    void takePollAnswer(const TorkMessage &msg);
};

struct DriveScriptUpdateData {
    QString scriptFile;
    QString imageFile;
    bool written = false;
};

struct DriveScriptUpdate : Macho::Link<DriveScriptUpdate, DriveRoot> {
    MACHO_STATE(DriveScriptUpdate)
    using Box = DriveScriptUpdateData;
    void entry();
    void cycle() override;
};

struct ResetToFactory : Macho::Link<ResetToFactory, DriveRoot> {
    MACHO_STATE(ResetToFactory)
    void entry();
    void cycle() override;
};

struct StartApplicationData {
    TorkMessage restartInterview;
};

struct StartApplication : Macho::Link<StartApplication, DriveRoot> {
    MACHO_STATE(StartApplication)
    using Box = StartApplicationData;
    void entry();
    void cycle() override;
};

struct WaitForRebootData {
    QString infoBeforeWait;
    int nmtResets = 0;
    QElapsedTimer resetTimer;
};

struct WaitForReboot : Macho::Link<WaitForReboot, DriveRoot> {
    MACHO_STATE(WaitForReboot)
    using Box = WaitForRebootData;
    void entry();
    void cycle() override;
};

struct ChangeNodeParametersData {
    bool idValid = false;
    bool rateValid = false;
    bool changing = false;
    bool aborted = false;
    bool prepareAnswered = false;
    bool failSent = false;
    TorkMessage prepareInterview;
    TorkMessage lssInterview;
    TorkMessage failMarker;
    TorkMessage successMarker;
};

struct ChangeNodeParameters : Macho::Link<ChangeNodeParameters, DriveRoot> {
    MACHO_STATE(ChangeNodeParameters)
    using Box = ChangeNodeParametersData;
    void entry();
    void cycle() override;

private:
    ChangeNodeParametersData &cp() { return Link<ChangeNodeParameters, DriveRoot>::box(); }
    void sendFailMarker();
    // False when the state ended.
    bool takeInterviewAnswer(const TorkMessage &msg);
};

struct VelocityMode : Macho::Link<VelocityMode, Operational> {
    MACHO_STATE(VelocityMode)
    void entry();
    void exit();
};

struct PositionMode : Macho::Link<PositionMode, Operational> {
    MACHO_STATE(PositionMode)
    void entry();
};

struct HomingMode : Macho::Link<HomingMode, Operational> {
    MACHO_STATE(HomingMode)
    void entry();
};

} // namespace TorkNodeStates
