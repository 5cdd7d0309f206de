#pragma once
// The state tree of the CANopen gateway's worker:
//
//   Root
//    +- Operating           (command dispatcher, SDO read and write, NMT)
//        +- LssConfigMode
//        |   +- SetNodeParameters
//        +- Downloading     (segmented and block SDO download)
//        +- ScanIds         (node-ID scan)
//        +- Sampling        (cyclic sampling of object values)
//
// Each state's record (Box) lives exactly as long as the state is active.
// Internal to the CANopen library.
#include "canopen/gatewaysampling.h"
#include "canopen/sdotransfer.h"
#include "core/torkinterview.h"
#include "core/torkmodworkerwithmacho.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>

#include <functional>
#include <memory>

class QScriptEngine;
class ScriptCancelGuard;
class TorkModCanOpenGateway;

namespace CanOpenGateway {

// Tests only: runs on each gateway's script engine in the gateway thread
// before its first evaluation (a script of the test's own); empty: none.
void setScriptEngineSetupForTests(std::function<void(QScriptEngine &)> setup);

struct RootData {
    bool simulatorMode = false;
    // Evaluates the CAN macros of every script this gateway builds.
    std::unique_ptr<QScriptEngine> scriptEngine;
    // Aborts a script of scriptEngine that runs long once a stop, a close
    // or the end of the module waits; made in the gateway thread by the
    // first evaluation.
    std::unique_ptr<ScriptCancelGuard> scriptGuard;
    // Set when an evaluation was aborted: the step that built the script
    // fails.
    bool scriptAborted = false;
    RootData();
    ~RootData();
};

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = RootData;
    void init();
    void cycle() override;
    bool handleInterview(TorkInterview &) override { return false; }
    // An interview answer of the CAN interface, delivered by the cycle.
    virtual void handleCanAnswer(const TorkMessage &answer) {}

    RootData &rootData() { return Link<Root, TorkModWorkerStates::Top>::box(); }
    TorkModCanOpenGateway *gateway();
    // Replaces the CAN macros of the text; false (and scriptAborted set)
    // when the evaluation was aborted, the text then unfit to send.
    bool expandMacros(QString &text);
    // The script with its CAN macros replaced.
    QString evaluated(QString script);
    // Offers an answer to the held interview steps.
    bool answerNode(const QString &command, const QString &text, bool failed);
    // Takes the simulator flag out of a "SimulatorMode=..." notice.
    void noteSimulatorMode(const TorkMessage &msg);
    // Boot-up and emergency frames become notices to the master.
    void watchNodeFrame(const TorkMessage &frame);
    // A module property read with the number parser.
    quint32 numberProperty(QLatin1String name);
};

struct OperatingData {
    QString requester;
    quint16 rxSdoBase = 0xFFFF;
    quint16 txSdoBase = 0xFFFF;
    quint8 nodeId = 0;
    quint16 index = 0;
    quint8 subIndex = 0;
    QString dataType;
    QString valueText;
    QString stepText;
    QString command;
    quint32 uploadRemaining = 0;
    QByteArray uploadData;
    quint8 uploadToggle = 0;
    quint8 expectedCommand = 0;
    quint16 uploadIndex = 0;
    quint8 uploadSubIndex = 0;
    quint8 lssNodeId = 0;
    quint32 lssBitRate = 0;
    quint8 lssSwitchCommand = 0;
    quint32 lssSelector = 0;
    // Selection "i": the whole LSS address (vendor, product, revision,
    // serial), switched by the four selective commands 40h..43h.
    bool lssByIdentity = false;
    quint32 lssIdentity[4] = {0, 0, 0, 0};
    // The store command was answered with an error code (0: none).
    quint8 lssStoreError = 0;
    TorkMessage lssSwitchOn;
    TorkMessage lssStore;
    TorkMessage lssSwitchOff;
    TorkMessage lssConfigure;
    TorkMessage pendingCan;
    // The master's interview whose SDO read or write step pendingCan
    // serves (0 for other steps).
    TorkMessageId stepInterviewId = 0;
    TorkMessage daqConfig;
    int scanWaitMs = 2000;
    // The segmented transfer of a string read or write, while one runs;
    // its exchanges go out as pendingCan.
    SdoTransfer transfer;
    int transferTimeoutMs = 0;
};

struct Operating : Macho::Link<Operating, Root> {
    MACHO_STATE(Operating)
    using Box = OperatingData;
    void entry();
    void cycle() override;
    bool handleInterview(TorkInterview &interview) override;
    void handleCanAnswer(const TorkMessage &answer) override;

    OperatingData &op() { return Link<Operating, Root>::box(); }
    void readSdoBases();
    // Sends an evaluated interview script down with the requester as its
    // source; returns the message as sent. A script whose evaluation was
    // aborted is not sent (an empty message is returned).
    TorkMessage sendScript(const QString &script);
    // Sends an SDO abort for the object (abort code 0x08000000 unless
    // another is given).
    TorkMessage sendAbort(quint8 node, quint16 index, quint8 subIndex, quint32 code = SdoTransfer::AbortGeneral);
    // Sends one exchange of a transfer with the node of the current
    // command: every frame but the last without a wait, the last awaiting
    // the exchange's answer within the time-out.
    TorkMessage sendExchange(const SdoTransfer::Exchange &exchange, int timeoutMs);
    // The server's answer to an exchange: the frame the last line of the
    // CAN interview received (in simulator mode the expected answer).
    // False when the interview did not end with a complete frame from the
    // node.
    bool exchangeAnswer(const TorkMessage &answer, const SdoTransfer &transfer, QByteArray &payload);
    // The abort code a transfer abandoned after this CAN interview end
    // gives: time-out or anything else.
    static quint32 abandonCode(int interviewState);
    // A read or write whose CAN interview failed with a reason of the CAN
    // interface ("error - ..."): answered failed with it; true when a step
    // took it.
    bool answerRefusedRequest(const TorkMessage &answer);

    // A TM_CANCEL_INTERVIEWS answer of the framework: the CAN interviews of
    // that source are cancelled too.
    void cancelCanInterviews(const TorkMessage &msg);

private:
    bool dispatch(TorkInterview &interview);
    bool dispatchObjectCommand(TorkInterview &interview);
    bool buildWrite(TorkInterview &interview);
    bool buildRead(TorkInterview &interview);
    bool buildNmt(TorkInterview &interview);
    void startUpload(quint8 c, const QByteArray &data, int node);
    void continueTransfer(const TorkMessage &answer);
    void finishTransfer(bool ok, const QString &valueOrError);
};

struct LssConfigMode : Macho::Link<LssConfigMode, Operating> {
    MACHO_STATE(LssConfigMode)
    void entry();
};

struct SetNodeParameters : Macho::Link<SetNodeParameters, LssConfigMode> {
    MACHO_STATE(SetNodeParameters)
    void entry();
    void handleCanAnswer(const TorkMessage &answer) override;
};

struct DownloadingData {
    QByteArray data;
    quint16 chunkSize = 0;
    int maxRetries = 0;
    int retries = 0;
    int sentBytes = 0;
    bool blockMode = false;
    bool padChunks = false;
    bool recordChunks = false;
    TorkMessage chunkInterview;
    // The running transfer of the current chunk and that chunk's data,
    // kept for a repeat.
    SdoTransfer transfer;
    QByteArray chunk;
    bool multiFrameExchange = false;
    QString resultText;
    bool starting = false;
    bool ok = false;
    bool aborted = false;
};

struct Downloading : Macho::Link<Downloading, Operating> {
    MACHO_STATE(Downloading)
    using Box = DownloadingData;
    void entry();
    void cycle() override;
    bool handleInterview(TorkInterview &interview) override;

    DownloadingData &dl() { return Link<Downloading, Operating>::box(); }
    // Builds and sends the script of the next chunk; false when all data
    // has been handed over.
    bool sendNextChunk();

private:
    void progress(int state, const QVariant &value);
    // Starts the transfer of the current chunk from its initiate.
    void startChunk();
    void takeChunkAnswer(const TorkMessage &answer);
    // A server abort seen on the bus while a sub-block is still going out.
    bool takeAbortFrame(const TorkMessage &frame);
    // The chunk failed: repeated while repeats are left, else the
    // download ends in failure.
    void chunkFailed();
    void chunkDone();
};

struct ScanIdsData {
    QMap<int, quint32> foundIds;
    bool secondPass = false;
    bool listening = false;
    bool queried = false;
    bool done = false;
    int answered = 0;
    QList<TorkMessage> identityInterviews;
    QElapsedTimer timer;
};

struct ScanIds : Macho::Link<ScanIds, Operating> {
    MACHO_STATE(ScanIds)
    using Box = ScanIdsData;
    void entry();
    void cycle() override;

    ScanIdsData &scan() { return Link<ScanIds, Operating>::box(); }

private:
    void sendFrameRequest(const QString &frameText);
    void takeIdentityAnswer(const TorkMessage &answer);
    void finish();
};

struct SamplingData {
    bool configChanged = true;
    SampleConfigMap configs;
    // The SDO upload request of each object sampled by software, as the
    // frame record a TM_CAN_FRAME carries.
    QMap<QString, QByteArray> requestFrames;
    QMap<QString, QDateTime> nextSample;
};

// Samples the objects of the master's data-acquisition configuration
// (TM_DAQ_CONFIG): polls those sampled by software at their period, decodes
// their responses and the PDOs of those sampled by PDO, and sends the
// values up as TM_DAQ_DATA lines. Steps are still dispatched; their CAN
// answers are dropped, so they end by their time-outs, unless they leave
// for a state of their own.
struct Sampling : Macho::Link<Sampling, Operating> {
    MACHO_STATE(Sampling)
    using Box = SamplingData;
    static constexpr int LoopPeriodMs = 10;
    static constexpr int OperatingLoopPeriodMs = 15;
    void entry();
    void exit();
    void cycle() override;

    SamplingData &sampling() { return Link<Sampling, Operating>::box(); }

private:
    // Parses daqConfig, prepares requests and first due times and answers
    // the configuration with the lines accepted, flagged 1 when sampled.
    void applyConfig();
    bool buildRequest(const SamplingConfig &config, QByteArray &frame);
    void pollDueObjects();
};

} // namespace CanOpenGateway
