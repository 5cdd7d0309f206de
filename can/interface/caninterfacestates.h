#pragma once
// The state tree of the CAN interface module's worker:
//
//   Root
//    +- Idle
//    +- Updating
//    +- Open            (opens the adapter in its single cycle)
//    |   +- NotPlaying  (frame routing)
//    |   +- Playing
//    |   |   +- NotPaused
//    |   |   +- Paused
//    |   +- Scanning    (bit-rate scan)
//    +- Error
//
// Each state's record (Box) lives exactly as long as the state is active.
// Internal to the CAN interface library.
#include "can/sequence/cansequenceplayer.h"
#include "can/torkcandriverfactory.h"
#include "core/torkmodworkerwithmacho.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QVector>

#include <memory>
#include <random>
#include <vector>

class TorkModCanInterface;

namespace CanUsbStates {

// The runtime record of the machine, created when it starts.
struct CanInterfaceData {
    QString port; // effective port: cleared for "(first found)", or the adapter found
    bool simulator = false;
    int timestampMode = 0;
    int eventBits = 0; // accumulated since the last TM_COMM_STATUS
    QElapsedTimer statusTimer;

    // Send-sequence player: what the play command chose.
    int sequenceNumber = 0;
    QString playScript;

    bool scanRequested = false;
    std::unique_ptr<TorkAbstractCanDriver> driver;
    TorkMessage storedOpenRequest;
    QString currentVersion;
    QString targetVersion;

    // What the last open handed to the driver as its port: a scan reopens
    // the adapter with exactly that (for a network adapter the bare
    // address, never the port text with its kind in front).
    QString driverPort;
    std::mt19937 random;
};

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = CanInterfaceData;

    void init();
    void exit();

    // Called with every frame received (and every simulated answer) while
    // the state is current.
    virtual void frameHook(const TorkMessage &frame) {}

    // --- services of every state ---------------------------------------
    CanInterfaceData &data() { return Link<Root, TorkModWorkerStates::Top>::box(); }
    TorkAbstractCanDriver *driver() { return data().driver.get(); }
    TorkModCanInterface *canModule();
    int runtimeStatus();
    void answerStoredOpen(int state);
    // One read pass over the driver (up to ten full arrays); bits collects
    // the event bits. True when frames came.
    bool receiveFrames(int &bits, bool dropOnly);
    void offerFrameToInterviews(const TorkMessage &frame);
    // Empties the queue of messages from the slaves; an open request among
    // them (the CAN monitor starting a trace) moves to the master queue.
    void takeSlaveOpenRequests();
    void showOpenInfo();
    static QString tr(const char *text);
};

struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

// The record of a firmware update, created on entry and freed on exit.
struct UpdateData {
    bool started = false;
    bool done = false;
    QString updateFile;
    QString updateFileVersion;
    QElapsedTimer timer;
    int lastProgress = 0;
};

// Brings the adapter's firmware to the target version through the driver's
// update operations, then opens the adapter again.
struct Updating : Macho::Link<Updating, Root> {
    MACHO_STATE(Updating)
    using Box = UpdateData;

    void entry();
    void exit();
    void cycle() override;
    UpdateData &updateData() { return Link<Updating, Root>::box(); }
};

struct Error : Macho::Link<Error, Root> {
    MACHO_STATE(Error)
    void entry();
    void cycle() override;
};

struct OpenData {
    bool statusTextShown = false;
    QElapsedTimer timer;
};

struct Open : Macho::Link<Open, Root> {
    MACHO_STATE(Open)
    using Box = OpenData;

    void entry();
    void exit();
    // Opens the adapter; always ends in a transition.
    void cycle() override;
    bool handleInterview(TorkInterview &interview) override;
    void frameHook(const TorkMessage &frame) override { offerFrameToInterviews(frame); }

    // The cycle of the open states; false when it asked for a transition.
    bool routeMessages();
    // A player command taken by routeMessages; false when this state does
    // not serve it (it is dropped without answer).
    virtual bool playerCommand(TorkMessage &msg) { return false; }
    // True while the send-sequence player runs.
    virtual bool playing() const { return false; }
    void showDriverStatus(const QString &text);
    void sendSimulatedAnswer(const QByteArray &sent);
    OpenData &openData() { return Link<Open, Root>::box(); }

private:
    void openAdapter();
    void createDriver(const char *className);
    bool tryOpen(const QString &port, quint32 bitRate, int debugLevel);
};

struct NotPlaying : Macho::Link<NotPlaying, Open> {
    MACHO_STATE(NotPlaying)
    void entry();
    void cycle() override { routeMessages(); }
    bool playerCommand(TorkMessage &msg) override;
};

// The record of a play: the player with its script engine, whose
// variables live exactly as long as it.
struct PlayingData {
    std::unique_ptr<CanSequencePlayer> player;
};

// The send-sequence player: one line of the sequence "SendSequence<n>" a
// cycle (sends and comments run on in the same cycle).
struct Playing : Macho::Link<Playing, Open> {
    MACHO_STATE(Playing)
    using Box = PlayingData;

    void entry();
    void init();
    void exit();
    void cycle() override {}
    void frameHook(const TorkMessage &frame) override { matchWaitPattern(frame); }
    bool playerCommand(TorkMessage &msg) override;
    virtual bool isPaused() const { return false; }
    bool playing() const override { return true; }

    void matchWaitPattern(const TorkMessage &frame);
    void playerStep();
    CanSequencePlayer &player() { return *Link<Playing, Open>::box().player; }

private:
    void sendPlayerStatus(int line);
};

struct NotPaused : Macho::Link<NotPaused, Playing> {
    MACHO_STATE(NotPaused)
    void entry();
    void cycle() override
    {
        if (routeMessages())
            playerStep();
    }
};

struct Paused : Macho::Link<Paused, Playing> {
    MACHO_STATE(Paused)
    void entry();
    void cycle() override { routeMessages(); }
    bool isPaused() const override { return true; }
};

struct ScanData {
    bool probeSent = false;
    bool secondPassAllowed = false;
    bool secondPassRunning = false;
    int rateIndex = 0;
    QVector<quint32> rates;
    QElapsedTimer timer;
};

struct Scanning : Macho::Link<Scanning, Open> {
    MACHO_STATE(Scanning)
    using Box = ScanData;

    void entry();
    void cycle() override;

private:
    void sendScanProbe();
};

} // namespace CanUsbStates
