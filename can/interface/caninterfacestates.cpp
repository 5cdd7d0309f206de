/*
 * Runs a CAN interface module as a state machine, from idle through opening the adapter to
 * exchanging frames and playing send sequences. An open request is stored and answered once
 * openAdapter or a baud rate scan has come to a result. CanInterfaceData carries what the states
 * share: the driver, the stored request, the versions and the collected event bits. While open,
 * routeMessages moves received frames to master and slaves and requested frames to the driver. The
 * player and the interviews send by queueing a frame request on the master side, so their frames
 * take the same path as the master's own.
 */
#include "can/interface/caninterfacestates.h"

#include "can/drivers/datalinkports.h"
#include "can/frame/canframe.h"
#include "can/frame/numbertext.h"
#include "can/interface/caninterfacekeys.h"
#include "can/interface/caninterfaceports.h"
#include "can/interface/torkmodcaninterface.h"
#include "can/interface/torkmodcaninterfaceworker.h"
#include "can/sequence/canmacros.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkinterview.h"
#include "core/torkmodule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

namespace CanUsbStates {

namespace {

constexpr int StatusPeriodMs = 200;
constexpr int DriverStatusHoldMs = 5000;
// Bounds the time one turn spends on a busy bus, so that requests and status reports still get
// their share.
constexpr int MaxReadsPerCycle = 10;
constexpr int ScanProbeDelayMs = 30;
// Counted from the opening of the adapter, not from the probe: with the probe after about 30 ms,
// some 420 ms remain for replies.
constexpr int ScanListenMs = 450;
constexpr int ScanReopenPauseMs = 50;
// Loop periods while open: a driver that cannot wake the module is polled;
// one that can only needs the period for time-outs and status reports.
// The player keeps the short period for its delays.
constexpr int PollingLoopPeriodMs = 5;
constexpr int WakingLoopPeriodMs = 20;

bool isOpenRequest(int type)
{
    return type == TM_COMM_OPEN || type == TM_START;
}

bool isCloseRequest(int type)
{
    return type == TM_COMM_CLOSE || type == TM_STOP;
}

// Event bits a received frame sets by its identifier.
int identifierBits(quint32 id)
{
    int bits = 0;
    // CANopen emergency identifiers are 080h plus the node number, so nodes 1 to 127 give 081h to
    // 0FFh. 080h itself is SYNC and is left out.
    if (id >= 0x081 && id <= 0x0FF)
        bits |= TorkModCanInterface::EventEmergency;
    // 700h plus the node number. The data byte is not looked at, so a heartbeat sets this bit as
    // well as a boot-up message.
    if (id >= 0x701 && id <= 0x77F)
        bits |= TorkModCanInterface::EventBootUp;
    // Scanning takes this bit as proof of a working bit rate. NMT commands, which have identifier
    // 0, do not set it.
    if (id >= 0x080)
        bits |= TorkModCanInterface::EventAbove07F;
    return bits;
}

// The frame bytes a TM_CAN_FRAME request carries: the record itself, or a
// frame line.
QByteArray requestFrameBytes(const TorkMessage &msg)
{
    if (msg.data.type() == QVariant::String) {
        QByteArray bytes;
        // The result is not checked because a bad line leaves bytes empty; the caller then hands
        // the empty array to the driver's queue.
        canFrameFromText(msg.data.toString(), bytes);
        return bytes;
    }
    return msg.data.toByteArray();
}

} // namespace

// --- Root -----------------------------------------------------------------------

QString Root::tr(const char *text)
{
    return QCoreApplication::translate("CanUsbStates", text);
}

TorkModCanInterface *Root::canModule()
{
    return static_cast<TorkModCanInterface *>(module());
}

int Root::runtimeStatus()
{
    TorkModWorkerWithMacho *w = worker();
    return w ? w->runtimeStatus() : 0;
}

void Root::init()
{
    CanInterfaceData &d = data();
    d.driver.reset();
    d.simulator = false;
    // Seeded from the clock so that the simulated answers differ from run to run.
    d.random.seed(std::mt19937::result_type(QDateTime::currentMSecsSinceEpoch()));
    setState<Idle>();
}

void Root::exit()
{
    CanInterfaceData &d = data();
    if (d.driver)
        d.driver->close();
    d.driver.reset();
}

void Root::answerStoredOpen(int state)
{
    answer(data().storedOpenRequest, state);
}

// Reads the driver in batches and passes each frame on, collecting event bits into the caller's
// value without clearing it. With dropOnly the frames are fetched and thrown away, but the
// received and error bits are still set.
bool Root::receiveFrames(int &bits, bool dropOnly)
{
    TorkAbstractCanDriver *drv = driver();
    if (!drv)
        return false;
    const int capacity = drv->capacity();
    int reads = 0;
    int count = 0;
    do {
        count = 0;
        if (!drv->read(&count))
            bits |= TorkModCanInterface::EventError;
        ++reads;
        for (int i = 0; i < count; ++i) {
            QByteArray bytes;
            drv->frame(i, &bytes);
            if (dropOnly)
                continue;
            TorkMessage msg(TM_CAN_FRAME, TS_INFO, bytes);
            frameHook(msg);
            // An echo is a frame this module sent itself. The master already had its answer when
            // the frame was queued, so an echo goes to the slaves alone, marked as an answer. The
            // hook runs earlier and sees it as TS_INFO.
            const bool echo = canFrameFlags(bytes) & CanFrame::FlagEcho;
            if (!echo)
                sendToMaster(msg);
            bits |= identifierBits(canFrameId(bytes));
            if (echo)
                msg.status = TS_ANSWER;
            sendToSlaves(msg);
        }
        // A batch that fills the capacity suggests that more frames wait, so the loop reads again;
        // a shorter one ends it.
        if (count > 0)
            bits |= TorkModCanInterface::EventReceived;
    } while (count == capacity && reads < MaxReadsPerCycle && drv->isAlive());
    // More than one read means that an earlier batch was full, so the result is true even when the
    // last read found nothing.
    return count > 0 || reads > 1;
}

void Root::offerFrameToInterviews(const TorkMessage &frame)
{
    TorkModule *m = module();
    // Spares the text conversion of each frame while no interview waits for an answer.
    if (!m || m->pendingInterviews() == 0)
        return;
    QString text;
    if (!canFrameToText(frame.data.toByteArray(), text))
        return;
    // Identifier, length and data; the time stamp takes no part.
    text = text.section(QLatin1Char(','), 0, 2);
    m->answerInterviews(QStringLiteral("CAN"), text, false);
}

// Moves the open requests of the slaves to the master queue and drops whatever else they sent. The
// states call it before they read the master queue, so a slave's open can be served in the same
// cycle.
void Root::takeSlaveOpenRequests()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.status == TS_REQUEST && isOpenRequest(msg.type))
            m->queueIn(TorkModule::MasterSide, msg);
    }
}

void Root::showOpenInfo()
{
    TorkModCanInterface *m = canModule();
    if (m && m->isQuendal())
        setRuntimeInfo(tr("Open"));
    else
        setRuntimeInfo(tr("Open (%1)").arg(property(CanInterfaceKeys::Baudrate).trimmed()));
}

// --- Idle -----------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(TorkModCanInterface::StatusIdle);
    setRuntimeInfo(tr("Idle"));
}

void Idle::cycle()
{
    takeSlaveOpenRequests();
    takeMasterRequests(
        [this](TorkMessage &msg) {
            if (msg.status != TS_REQUEST)
                return true;
            if (isOpenRequest(msg.type)) {
                // No answer yet: the copy is kept until openAdapter or the scan calls
                // answerStoredOpen with the result. The handler returns false where it has changed
                // the state and true otherwise.
                data().storedOpenRequest = msg;
                setState<Open>();
                return false;
            }
            if (isCloseRequest(msg.type)) {
                answer(msg, TS_ANSWER);
            } else if (msg.type == TM_COMM_SET_BAUD) {
                setProperty(CanInterfaceKeys::Baudrate, msg.data.toString(), true);
                answer(msg, TS_ANSWER);
            }
            return true;
        },
        SlaveQueue::Keep);
}

// --- Error ----------------------------------------------------------------------

void Error::entry()
{
    setRuntimeStatus(TorkModCanInterface::StatusError);
    if (TorkAbstractCanDriver *drv = driver()) {
        const QString text = drv->errorText();
        // An empty text leaves the message of the failing state in place, for example "Baud rate
        // scan failed".
        if (!text.isEmpty())
            setRuntimeInfo(text);
    }
}

void Error::cycle()
{
    takeSlaveOpenRequests();
    takeMasterRequests(
        [this](TorkMessage &msg) {
            if (msg.status != TS_REQUEST)
                return true;
            if (isOpenRequest(msg.type)) {
                // Answered now, and the stored copy once more when the open ends.
                data().storedOpenRequest = msg;
                setState<Open>();
            } else if (isCloseRequest(msg.type)) {
                setState<Idle>();
            } else if (msg.type == TM_COMM_SET_BAUD) {
                // A new bit rate also clears the error, but the adapter is not opened until the
                // next open request.
                setProperty(CanInterfaceKeys::Baudrate, msg.data.toString(), true);
                setState<Idle>();
            } else {
                return true;
            }
            answer(msg, TS_ANSWER);
            return false;
        },
        SlaveQueue::Keep);
}

// --- Updating -------------------------------------------------------------------

void Updating::entry()
{
    setRuntimeStatus(TorkModCanInterface::StatusUpdating);
    CanInterfaceData &d = data();
    if (TorkAbstractCanDriver *drv = driver())
        setRuntimeInfo(tr("Current Version %1 - Updating to %2")
                           .arg(drv->versionText(d.currentVersion), drv->versionText(d.targetVersion)));
    UpdateData &u = updateData();
    // With started false the first cycle starts the update; the driver was closed by openAdapter
    // before this state was entered.
    u.started = false;
    u.done = false;
    u.lastProgress = 0;
    u.timer.start();
}

// Runs on every way out, after a success too, so that Open begins with a closed driver.
void Updating::exit()
{
    if (TorkAbstractCanDriver *drv = driver()) {
        drv->abortFirmwareUpdate();
        drv->close();
    }
}

void Updating::cycle()
{
    // Without an update: the same progress is shown again after this long,
    // and a progress that stays at 0 counts as finished.
    constexpr int QuietMs = 5000;

    TorkModule *m = module();
    // During an update the slaves' messages are dropped, and of the master's requests only a close
    // or stop has an effect.
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status == TS_REQUEST && isCloseRequest(msg.type)) {
            if (TorkAbstractCanDriver *drv = driver())
                drv->abortFirmwareUpdate();
            setRuntimeInfo(tr("Device Update: User Abort"));
            setState<Idle>();
            answer(msg, TS_ANSWER);
            return;
        }
    }

    CanInterfaceData &d = data();
    UpdateData &u = updateData();
    TorkAbstractCanDriver *drv = driver();
    if (!u.started) {
        // Set before the attempt, so a start that fails is not repeated by a later cycle.
        u.started = true;
        if (!drv) {
            setRuntimeInfo(tr("No Driver"));
            setState<Error>();
            return;
        }
        if (drv->startFirmwareUpdate(d.targetVersion, &u.updateFileVersion, &u.updateFile)) {
            setRuntimeInfo(tr("Update file %1").arg(u.updateFile));
            setRuntimeInfo(tr("Device Update to %1").arg(drv->versionText(u.updateFileVersion)));
            sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, u.lastProgress));
        } else {
            setRuntimeInfo(tr("Device Update Error: %1").arg(drv->errorText()));
            setState<Error>();
        }
        return;
    }
    if (!drv)
        return;

    const int progress = drv->firmwareUpdateProgress();
    const QString error = drv->errorText();
    // Nothing to report while the progress stands still without an error text, for up to 5 s. As
    // lastProgress begins at 0, an update still at 0 waits here first. A fall from 40 to 0 is a
    // change and counts as finished at once.
    if (progress == u.lastProgress && error.isEmpty() && u.timer.elapsed() <= QuietMs)
        return;
    u.timer.restart();
    u.lastProgress = progress;
    if (progress < 0) {
        setRuntimeInfo(tr("Device Update Error: %1").arg(error));
        sendToMaster(TorkMessage(TM_PROGRESS, TS_FAIL, 100));
        setState<Error>();
    } else if (progress == 0 || progress >= 100) {
        setRuntimeInfo(tr("Device Update Success"));
        u.done = true;
        sendToMaster(TorkMessage(TM_PROGRESS, TS_ANSWER, 100));
        // Open runs openAdapter again, which opens the updated device and answers the open request
        // still stored.
        setState<Open>();
    } else if (!error.isEmpty()) {
        setRuntimeInfo(tr("Device Update: %1").arg(error));
    } else {
        setRuntimeInfo(tr("Device Update Progress %1%").arg(progress));
    }
}

// --- Open -----------------------------------------------------------------------

void Open::entry()
{
    CanInterfaceData &d = data();
    // Bits from an earlier connection must not show up in the first status report of this one.
    d.eventBits = 0;
    d.statusTimer.start();
    openData().statusTextShown = false;
    setRuntimeStatus(TorkModCanInterface::StatusOpening);
}

// Undoes the thread priority, loop period and interview passes set for an open adapter, then
// closes the driver. The wake descriptor is withdrawn first, so that the loop does not wait on a
// descriptor the driver has closed.
void Open::exit()
{
    data().eventBits = 0;
    if (TorkModule *m = module()) {
        m->setWakeDescriptor(-1);
        m->setPriority(QThread::NormalPriority);
        m->setLoopPeriodMs(15);
        m->setInterviewPasses(8);
    }
    if (TorkAbstractCanDriver *drv = driver())
        drv->close();
}

void Open::cycle()
{
    // Each outcome of openAdapter sets a next state, so a failed open is not retried from here.
    openAdapter();
}

bool Open::handleInterview(TorkInterview &interview)
{
    // False means that the step was not taken on: another command, a macro left over or a frame
    // line that cannot be read.
    if (interview.command != QLatin1String("CAN"))
        return false;
    // A macro left unexpanded would be read as hexadecimal digits and put a
    // wrong frame on the bus: the step fails instead.
    CanMacroMatch leftOver;
    if (findCanMacro(interview.stepText, leftOver))
        return false;
    QByteArray bytes;
    if (!canFrameFromText(interview.stepText, bytes))
        return false;
    // A frame written into a lost connection would only run into the
    // step's time-out: the step fails now and says why.
    TorkAbstractCanDriver *drv = driver();
    if (drv && drv->isReconnecting()) {
        interview.finishStep(TS_FAIL, tr("error - CAN interface reconnecting to its adapter"));
        interview.nextStep();
        return true;
    }
    // As if the master had sent the frame; every try sends it again.
    TorkMessage request(TM_CAN_FRAME, TS_REQUEST, bytes);
    // Queued instead of sent directly, so that routeMessages transmits it, answers it and tells
    // the slaves as for any other request.
    if (TorkModule *m = module()) {
        request.setSource(m->name());
        m->queueIn(TorkModule::MasterSide, request);
    }
    return true;
}

void Open::createDriver(const char *className)
{
    TorkModCanInterface *m = canModule();
    // Without a module there is no driver either, and tryOpen then returns false. That also means
    // m is not null in the notifier below.
    data().driver.reset(m ? m->driverFactory().create(QLatin1String(className)) : nullptr);
    // A driver with a reader thread of its own wakes this thread as soon
    // as frames wait; the module outlives its driver.
    if (TorkAbstractCanDriver *drv = driver()) {
        drv->setReceiveNotifier([m] { m->wakeup(); });
    }
}

bool Open::tryOpen(const QString &port, quint32 bitRate, int debugLevel)
{
    CanInterfaceData &d = data();
    if (!d.driver)
        return false;
    // Kept for the scan, which reopens the driver with it. It can differ from d.port: the quarra
    // driver is opened with an empty port, a network driver with the address alone.
    d.driverPort = port;
    return d.driver->open(port, int(bitRate), debugLevel, 0, d.timestampMode);
}

// Chooses a driver by the port text, tries to open it and sets the next state from the result.
// Network, simulator, ixxat and datalink ports each lead to one driver. The rest go through a
// chain of quarra, ulvex and ferrovo, in which an empty port tries one after the other until an
// open succeeds.
void Open::openAdapter()
{
    CanInterfaceData &d = data();
    TorkModCanInterface *m = canModule();
    const bool quendal = m && m->isQuendal();

    d.port = property(CanInterfaceKeys::Port);
    // Remembered so that the master hears of the simulator at the end only when its use has
    // changed.
    const bool wasSimulator = d.simulator;
    d.simulator = d.port.contains(QLatin1String("simulator"), Qt::CaseInsensitive);

    const QString baudrate = property(CanInterfaceKeys::Baudrate).trimmed();
    // Values loaded from a project file have not passed the property check:
    // "(Scan)" there asks for the scan just as the stored "scan" does.
    d.scanRequested = !d.simulator && !quendal && TorkModCanInterface::isScanBitRate(baudrate);
    // A scan opens the adapter at the first rate of its list; Scanning::entry begins at index 0,
    // which is that same rate.
    const QString rateText =
        d.scanRequested ? property(CanInterfaceKeys::ScanBaudList).section(QLatin1Char(','), 0, 0) : baudrate;
    const quint32 bitRate = bitRateFromText(rateText);

    // The old driver is destroyed before a new one is created, so the two do not compete for one
    // adapter.
    d.driver.reset();
    d.driverPort.clear();
    const QString debugText = property(CanInterfaceKeys::DebugMode);
    const int debugLevel = debugText.toInt();
    d.timestampMode = property(CanInterfaceKeys::TimestampMode).toInt();

    const int colon = d.port.indexOf(QLatin1Char(':'));
    const QString kind = (colon < 0 ? d.port : d.port.left(colon)).trimmed();
    const QString address = colon < 0 ? QString() : d.port.mid(colon + 1).trimmed();

    bool opened = false;
    const bool netKind = kind.compare(QLatin1String("net"), Qt::CaseInsensitive) == 0;
    const bool ulvexNetKind = kind.compare(QLatin1String("ulvexnet"), Qt::CaseInsensitive) == 0;
    if (netKind || ulvexNetKind) {
        // Only an IPv4-style address with a port is dialled; anything else
        // creates no driver and fails below.
        if (isValidCanAdapterAddress(address)) {
            const QString portProperty = property(CanInterfaceKeys::Port);
            if (netKind) {
                createDriver(CanDriverClass::QRNet);
                setRuntimeInfo(tr("Opening quarra NET interface on ip:port = %1, bit rate = %2, debug level = %3")
                                   .arg(portProperty, rateText, debugText));
            } else {
                createDriver(CanDriverClass::UlvexNet);
                setRuntimeInfo(tr("Opening Ulvex NET interface on ip:port = %1, bit rate = %2, debug level = %3")
                                   .arg(portProperty, rateText, debugText));
            }
            opened = tryOpen(address, bitRate, debugLevel);
        }
    } else {
        // From here on an empty port stands for "take whatever adapter answers".
        if (d.port == QLatin1String("(first found)"))
            d.port.clear();
        const QString portProperty = property(CanInterfaceKeys::Port);

        if (d.simulator) {
            createDriver(CanDriverClass::Simulator);
            setRuntimeInfo(tr("Trying CAN Interface Simulator."));
            opened = tryOpen(QString(), bitRate, debugLevel);
        } else if (d.port.contains(QLatin1String("ixxat"), Qt::CaseInsensitive)) {
            createDriver(CanDriverClass::Ixxat);
            setRuntimeInfo(tr("Trying %1 CAN Interface, port = %2, bit rate = %3, debug level = %4")
                               .arg(d.port, portProperty, rateText, debugText));
            opened = tryOpen(d.port, bitRate, debugLevel);
        } else if (isDatalinkPort(d.port)) {
            createDriver(CanDriverClass::Datalink);
            setRuntimeInfo(tr("Trying %1 CAN Interface, port = %2, bit rate = %3").arg(d.port, portProperty, rateText));
            opened = tryOpen(d.port, bitRate, debugLevel);
        } else {
            // Both names are served by the same driver, so the tests below need to know only one.
            // The replacement is case-sensitive.
            d.port.replace(QLatin1String("lindquar"), QLatin1String("quarra"));
            bool done = false;
            if (d.port.isEmpty() || d.port.contains(QLatin1String("quarra"), Qt::CaseInsensitive)) {
                // The part after the colon names the wanted version: "quarra:3" gives "3", while
                // "quarra" or an empty port gives "1". It becomes the target that updateRequired
                // checks further down.
                const int variantColon = d.port.indexOf(QLatin1Char(':'));
                QString variant = variantColon < 0 ? QString() : d.port.mid(variantColon + 1).trimmed();
                if (variant.isEmpty())
                    variant = QStringLiteral("1");
                d.targetVersion = variant;
                createDriver(CanDriverClass::Quarra);
                if (variant == QLatin1String("3"))
                    setRuntimeInfo(tr("Trying qdlT9"));
                else if (variant == QLatin1String("2"))
                    setRuntimeInfo(tr("Trying qdlHMZ"));
                else if (variant == QLatin1String("4"))
                    setRuntimeInfo(tr("Trying qdlmaster"));
                else
                    setRuntimeInfo(
                        tr("Trying quendal, bit rate = %1, timestamp mode = %2").arg(baudrate).arg(d.timestampMode));
                opened = tryOpen(QString(), bitRate, debugLevel);
                if (opened) {
                    // Records which adapter was found, as the port was left open.
                    if (d.port.isEmpty())
                        d.port = QStringLiteral("quarra");
                    done = true;
                }
            }
            if (!done && !opened) {
                // Exactly "ulvex" means any such adapter, so it is searched for with an empty
                // port. If that open fails, the empty port lets the ferrovo attempt follow. A COM
                // port name stops after this driver.
                if (d.port == QLatin1String("ulvex"))
                    d.port.clear();
                if (d.port.isEmpty() || d.port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
                    createDriver(CanDriverClass::UlvexFtdi);
                    setRuntimeInfo(tr("Trying quarra/ulvex Lyra-20 interface, port = %1, bit rate = %2")
                                       .arg(d.port.isEmpty() ? QStringLiteral("(first found)") : d.port, rateText));
                    opened = tryOpen(d.port, bitRate, debugLevel);
                }
            }
            if (!done && !opened
                && (d.port.isEmpty() || d.port.contains(QLatin1String("ferrovo"), Qt::CaseInsensitive))) {
                // Replaces the driver of the failed attempt; after the last failure the driver
                // tried last stays in place, and Error::entry asks it for its error text.
                createDriver(CanDriverClass::Ferrovo);
                setRuntimeInfo(tr("Trying Talvec interface, bit rate = %1").arg(baudrate));
                opened = tryOpen(QString(), bitRate, debugLevel);
                if (opened && d.port.isEmpty())
                    d.port = QStringLiteral("ferrovo");
            }
        }
    }

    TorkAbstractCanDriver *drv = driver();
    bool updating = false;
    // The version check does not depend on opened, so an adapter that could not be opened can
    // still be sent to Updating.
    if (drv) {
        d.currentVersion = drv->hardwareVersion();
        if (!d.targetVersion.isEmpty()) {
            // updateRequired can replace the target with another version; the comparison with the
            // old value shows that, and the user is told.
            const QString before = d.targetVersion;
            if (drv->updateRequired(d.targetVersion)) {
                if (d.targetVersion != before)
                    setRuntimeInfo(tr("(HW Compatibility Update Required)"));
                // Updating starts from a closed driver. The stored open request is left unanswered
                // until the adapter is opened again after the update.
                drv->close();
                setState<Updating>();
                updating = true;
            }
        }
    } else {
        d.port.clear();
    }

    if (!updating) {
        if (drv && opened) {
            if (d.currentVersion.isEmpty())
                setRuntimeInfo(tr("Version check: undefined"));
            else
                setRuntimeInfo(tr("Version check: %1 - ok").arg(drv->versionText(d.currentVersion)));
            if (d.scanRequested) {
                // The scan answers the stored open request itself, once a rate is found or the
                // list is used up.
                setState<Scanning>();
            } else {
                if (m) {
                    m->setPriority(QThread::HighPriority);
                    // The frame traffic needs quick turns, so the priority is raised and the
                    // period shortened; Open::exit takes this back.
                    m->setLoopPeriodMs(drv->wakesOnReceive() ? WakingLoopPeriodMs : PollingLoopPeriodMs);
                    m->setInterviewPasses(60);
                }
                // What the adapter buffered before the open is stale.
                int bits = 0;
                receiveFrames(bits, true);
                answerStoredOpen(TS_ANSWER);
                setRuntimeStatus(TorkModCanInterface::StatusOpen);
                showOpenInfo();
                setState<NotPlaying>();
            }
        } else {
            // Answered with a failure here, so that the requester does not wait for a result that
            // will not come.
            answerStoredOpen(TS_FAIL);
            setRuntimeInfo(tr("Could not open interface."));
            setState<Error>();
        }
    }

    if (d.simulator != wasSimulator) {
        TorkMessage notice(TM_SETPROPERTY, TS_REQUEST,
                           CanInterfaceKeys::SimulatorMode + QStringLiteral("=%1").arg(d.simulator ? 1 : 0));
        sendToMaster(notice);
    }
}

// One turn of the open interface: receive, serve the master's requests, flush the driver, then
// report the status. Returns false when the driver is gone, the interface is closed or a player
// command ends the turn; requests not yet taken then stay in the queue.
bool Open::routeMessages()
{
    CanInterfaceData &d = data();
    TorkAbstractCanDriver *drv = driver();
    TorkModule *m = module();
    if (!drv || drv->isDead()) {
        setState<Error>();
        return false;
    }
    // The answers of a turn's frames (and the frames received) reach the
    // master in one go, after the frames have gone to the adapter.
    TorkModule::OutputBatch batch(m);

    // Messages from the slaves have no effect while the interface is open.
    m->clearIn(TorkModule::SlaveSide);
    int bits = 0;
    const bool received = receiveFrames(bits, false);

    bool ranToEnd = true;
    bool queued = false;
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status != TS_REQUEST)
            continue;
        if (isOpenRequest(msg.type)) {
            // The adapter is already open, so the request succeeds without touching the driver.
            answer(msg, TS_ANSWER);
        } else if (isCloseRequest(msg.type)) {
            setState<Idle>();
            answer(msg, TS_ANSWER);
            ranToEnd = false;
            break;
        } else if (msg.type >= TM_PLAYERCMD_PLAY && msg.type <= TM_PLAYERCMD_BACK) {
            if (playerCommand(msg)) {
                ranToEnd = false;
                break;
            }
        } else if (msg.type == TM_CAN_FRAME) {
            QByteArray bytes = requestFrameBytes(msg);
            // The answer says that the driver took the frame into its queue, not that it is on the
            // bus; transmission starts with the flush after the loop.
            const bool accepted = drv->queue(bytes);
            queued = true;
            // A request given as a frame line is answered with the 19-byte record, so receivers
            // see one form.
            msg.data = bytes;
            msg.status = accepted ? TS_ANSWER : TS_FAIL;
            sendToMaster(msg);
            // A driver that echoes reports the frame again through receiveFrames, and the slaves
            // get it there; telling them here as well would show it twice.
            if (accepted && !drv->echoesTransmit())
                sendToSlaves(msg);
            if (accepted && d.simulator)
                sendSimulatedAnswer(bytes);
        }
        // Anything else: no answer.
    }

    // One flush for all frames of the turn, so a burst of requests goes to the adapter together.
    if (drv->flush())
        bits |= TorkModCanInterface::EventTransmitted;
    // The loop waits on the adapter's socket as well (a reconnect brings a
    // new one); a driver that wakes the module needs no short period.
    m->setWakeDescriptor(drv->receiveDescriptor());
    // While a sequence plays, the short period is kept even for a waking driver, because the
    // player's delays are timed by the loop.
    m->setLoopPeriodMs(drv->wakesOnReceive() && !playing() ? WakingLoopPeriodMs : PollingLoopPeriodMs);

    // The driver's status is asked for only in a turn without traffic, so that it does not slow
    // down the frames.
    if (ranToEnd && !received && !queued) {
        QString text;
        drv->status(&text, &bits);
        // An empty text is passed on too, as it lets showDriverStatus bring back the open info,
        // but not while a warning or error status is shown.
        if (!text.isEmpty() || runtimeStatus() < RuntimeStatus::Busy)
            showDriverStatus(text);
    }

    // The bits of all turns are collected and reported together after more than 200 ms, then
    // cleared.
    d.eventBits |= bits;
    if (d.statusTimer.elapsed() > StatusPeriodMs) {
        d.statusTimer.restart();
        const int status = runtimeStatus();
        // An error in the period raises the status by WarningOffset, once, because the raised
        // status is no longer below Busy. The next period without an error takes the same offset
        // off again, which restores the open, playing or paused status it came from.
        if ((d.eventBits & TorkModCanInterface::EventError) && status < RuntimeStatus::Busy)
            setRuntimeStatus(status + TorkModCanInterface::WarningOffset);
        else if (!(d.eventBits & TorkModCanInterface::EventError) && status >= RuntimeStatus::Busy
                 && status < RuntimeStatus::Error)
            setRuntimeStatus(status - TorkModCanInterface::WarningOffset);
        const TorkMessage notice(TM_COMM_STATUS, TS_INFO, d.eventBits);
        sendToMaster(notice);
        sendToSlaves(notice);
        d.eventBits = 0;
    }
    return ranToEnd;
}

void Open::sendSimulatedAnswer(const QByteArray &sent)
{
    // canFrameSimulatedAnswer gives an empty array for anything but a whole record, and that must
    // not be sent out as a frame.
    if (sent.size() != CanFrame::RecordSize)
        return;
    CanInterfaceData &d = data();
    // Data byte 4 is drawn from 0 to 255, so repeated requests show changing values.
    const QByteArray bytes =
        canFrameSimulatedAnswer(sent, quint8(std::uniform_int_distribution<int>(0, 255)(d.random)));
    const TorkMessage answer(TM_CAN_FRAME, TS_INFO, bytes);
    sendToSlaves(answer);
    sendToMaster(answer);
    // The hook gets the answer just as receiveFrames passes it a real frame.
    frameHook(answer);
}

void Open::showDriverStatus(const QString &text)
{
    OpenData &o = openData();
    if (!text.isEmpty()) {
        setRuntimeInfo(text);
        o.statusTextShown = true;
        // Each new text restarts the hold time; the open info returns once more than 5 s have
        // passed since the last one.
        o.timer.start();
    } else if (o.statusTextShown && o.timer.elapsed() > DriverStatusHoldMs) {
        o.statusTextShown = false;
        showOpenInfo();
    }
}

// --- NotPlaying, Playing: the send-sequence player -------------------------------------

void NotPlaying::entry()
{
    setRuntimeStatus(TorkModCanInterface::StatusOpen);
}

bool NotPlaying::playerCommand(TorkMessage &msg)
{
    // Without a running sequence the other player commands have no effect and get no answer.
    if (msg.type != TM_PLAYERCMD_PLAY)
        return false;
    CanInterfaceData &d = data();
    const QString payload = msg.data.toString();
    bool ok = false;
    // The payload is "number,script": "2,setup" selects sequence 2 and the script "setup". A
    // missing or unreadable number selects sequence 0. The script ends at the next comma.
    d.sequenceNumber = payload.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok, 10);
    if (!ok)
        d.sequenceNumber = 0;
    d.playScript = payload.section(QLatin1Char(','), 1, 1);
    setState<Playing>();
    answer(msg, TS_ANSWER);
    return true;
}

// Builds the player with its hooks before anything runs, since the script and the sequence already
// use them. The script is handed over first, then the text of the selected sequence, read from a
// key such as "SendSequence2".
void Playing::entry()
{
    CanInterfaceData &d = data();
    CanSequencePlayer::Hooks hooks;
    hooks.sendFrame = [this](const QByteArray &bytes) {
        // As if the master had sent it: the next routing pass transmits it
        // and answers the masters.
        TorkMessage request(TM_CAN_FRAME, TS_REQUEST, bytes);
        if (TorkModule *m = module()) {
            request.setSource(m->name());
            m->queueIn(TorkModule::MasterSide, request);
        }
    };
    hooks.reportLine = [this](int line) { sendPlayerStatus(line); };
    // A script that never ends gives way to a stop, a close and the end of
    // the module; their turn comes in the next routing pass.
    TorkModule *m = module();
    hooks.cancelRequested = [m] {
        // Looks into the master queue without taking anything out, so the stop or close is still
        // there for routeMessages to serve and answer.
        return m && (m->isShuttingDown() || m->hasIn(TorkModule::MasterSide, [](const TorkMessage &msg) {
                   return msg.status == TS_REQUEST && (msg.type == TM_PLAYERCMD_STOP || isCloseRequest(msg.type));
               }));
    };
    box().player = std::make_unique<CanSequencePlayer>(std::move(hooks));
    player().runScript(d.playScript);
    player().start(property(CanInterfaceKeys::numbered(CanInterfaceKeys::SendSequence, d.sequenceNumber)));
    setRuntimeStatus(TorkModCanInterface::StatusPlaying);
}

void Playing::init()
{
    setState<NotPaused>();
}

void Playing::exit()
{
    // Line -1 tells the master that no line is playing any more. It is sent on every way out,
    // whether by a stop, a close or the end of the sequence.
    sendToMaster(TorkMessage(TM_PLAYER_STATUS, TS_INFO, -1));
    // The hooks hold a pointer to this state, so the player must not outlive it.
    box().player.reset();
}

bool Playing::playerCommand(TorkMessage &msg)
{
    switch (msg.type) {
    case TM_PLAYERCMD_STOP:
        setState<NotPlaying>();
        answer(msg, TS_ANSWER);
        return true;
    case TM_PLAYERCMD_PAUSE: {
        // Any number but 0 pauses and 0 resumes. Repeating the current setting changes nothing but
        // is still answered.
        const bool pause = msg.data.toInt() != 0;
        // Only a change of substate: a transition to the current one would
        // leave and enter it again.
        if (pause && !isPaused())
            setState<Paused>();
        else if (!pause && isPaused())
            setState<NotPaused>();
        answer(msg, TS_ANSWER);
        return true;
    }
    case TM_PLAYERCMD_SKIP:
        // The player's result goes straight back to routeMessages, where true ends the turn.
        return player().skip();
    case TM_PLAYERCMD_BACK:
        return player().back();
    default:
        // A play command during playback ends up here: the running sequence goes on and no answer
        // is sent.
        return false;
    }
}

void Playing::sendPlayerStatus(int line)
{
    sendToMaster(TorkMessage(TM_PLAYER_STATUS, TS_INFO, line));
}

void Playing::matchWaitPattern(const TorkMessage &frame)
{
    // Interviews are offered the frame first and whether or not the player waits, because both can
    // be waiting for the same one.
    offerFrameToInterviews(frame);
    if (!player().waiting())
        return;
    QString text;
    if (!canFrameToText(frame.data.toByteArray(), text))
        return;
    // Identifier, length and data; the time stamp takes no part.
    player().matchFrame(text.section(QLatin1Char(','), 0, 2));
}

void Playing::playerStep()
{
    // A false result from step ends playback, and Playing::exit then reports it to the master.
    if (!player().step())
        setState<NotPlaying>();
}

void NotPaused::entry()
{
    // Also brings the status back from paused when playback resumes.
    setRuntimeStatus(TorkModCanInterface::StatusPlaying);
}

void Paused::entry()
{
    setRuntimeStatus(TorkModCanInterface::StatusPaused);
}

// --- Scanning -------------------------------------------------------------------

void Scanning::entry()
{
    // The scan reopens the adapter: its descriptor changes.
    if (TorkModule *m = module())
        m->setWakeDescriptor(-1);
    ScanData &s = box();
    s.rates.clear();
    const QStringList items = property(CanInterfaceKeys::ScanBaudList).split(QLatin1Char(','));
    // An unreadable item becomes rate 0 and keeps its place, so the index still matches the list.
    // Splitting an empty property yields one empty item, so there is at least one entry.
    for (const QString &item : items)
        s.rates.append(bitRateFromText(item));
    s.rateIndex = 0;
    s.probeSent = false;
    TorkAbstractCanDriver *drv = driver();
    s.secondPassAllowed = drv && drv->allowsSecondScanPass();
    s.secondPassRunning = false;
    // The adapter is already open at the first rate, so its probe delay and listening time start
    // now.
    s.timer.start();
    setRuntimeInfo(tr("Bootup msg scan"));
    setRuntimeInfo(tr("Trying baud rate %1").arg(bitRateToText(s.rates.value(0))));
    setRuntimeStatus(TorkModCanInterface::StatusScanning);
}

// Tries one rate after the other: wait briefly, send the probe, listen, then reopen at the next
// rate. Each cycle does only the part that is due, so requests are still served in between.
void Scanning::cycle()
{
    ScanData &s = box();
    CanInterfaceData &d = data();
    TorkModule *m = module();
    TorkAbstractCanDriver *drv = driver();

    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status != TS_REQUEST)
            continue;
        if (isCloseRequest(msg.type)) {
            // The stored open request stays unanswered.
            setState<Idle>();
            answer(msg, TS_ANSWER);
            return;
        }
        // Answered at once, while the first request stays stored until the scan has a result.
        if (isOpenRequest(msg.type))
            answer(msg, TS_ANSWER);
    }
    if (!drv) {
        setState<Error>();
        return;
    }

    // A rate is given up after its probe has gone out, when the time is over or the driver has
    // failed.
    if (s.probeSent && (drv->isDead() || s.timer.elapsed() > ScanListenMs || !drv->isAlive())) {
        drv->close();
        // Gives the adapter a moment between close and open; the module's thread stands still for
        // these 50 ms.
        QThread::msleep(ScanReopenPauseMs);
        ++s.rateIndex;
        // After the last rate the list is run through once more, now asking each node directly.
        // Clearing secondPassAllowed keeps this to a single repeat.
        if (s.rateIndex >= s.rates.size() && s.secondPassAllowed) {
            s.secondPassAllowed = false;
            s.secondPassRunning = true;
            s.rateIndex = 0;
            setRuntimeInfo(tr("2nd pass using device type scan from 1-127"));
        }
        if (s.rateIndex < s.rates.size()) {
            const quint32 rate = s.rates.at(s.rateIndex);
            setRuntimeInfo(tr("Trying baud rate %1").arg(bitRateToText(rate)));
            // Reopened with what the first open handed to the driver.
            if (drv->open(d.driverPort, int(rate), property(CanInterfaceKeys::DebugMode).toInt(), 0, d.timestampMode)) {
                s.probeSent = false;
                s.timer.restart();
            }
        } else {
            // The list is used up, after the second pass if the driver allows one, and the stored
            // open request fails.
            setRuntimeInfo(tr("Baud rate scan failed"));
            setState<Error>();
            answerStoredOpen(TS_FAIL);
            return;
        }
    }

    // The pause after opening lets the adapter settle before the probe is queued.
    if (!s.probeSent && s.timer.elapsed() > ScanProbeDelayMs) {
        s.probeSent = true;
        sendScanProbe();
    }

    int bits = 0;
    receiveFrames(bits, false);
    // A frame with an identifier of 080h or above shows that the rate fits. The reset command of
    // the first pass has identifier 0, so its echo does not count.
    if (bits & TorkModCanInterface::EventAbove07F) {
        setRuntimeStatus(TorkModCanInterface::StatusOpen);
        // The rate found replaces the scan setting, for example "250K" for 250000, so the next
        // open uses it directly.
        setProperty(CanInterfaceKeys::Baudrate, bitRateToText(s.rates.value(s.rateIndex)), true);
        showOpenInfo();
        setState<NotPlaying>();
        answerStoredOpen(TS_ANSWER);
    }
}

void Scanning::sendScanProbe()
{
    ScanData &s = box();
    TorkAbstractCanDriver *drv = driver();
    QStringList lines;
    // The second pass reads object 1000h, the device type, from nodes 1 to 127 by SDO. The
    // identifier is written in decimal, which the frame line accepts: node 1 gives 1537, which is
    // 601h, and node 127 gives 1663, which is 67Fh.
    if (s.secondPassRunning) {
        for (int node = 1; node <= 127; ++node)
            lines.append(QStringLiteral("%1,8,40 00 10 00 00 00 00 00").arg(0x600 + node));
    } else {
        // NMT Reset Communication to all nodes: every device boots up again.
        lines.append(QStringLiteral("0,2,82 00"));
    }
    for (const QString &line : lines) {
        QByteArray bytes;
        canFrameFromText(line, bytes);
        // A frame the driver refuses ends the probe; the scan then listens and moves on as usual.
        if (!drv->queue(bytes))
            return;
        // As in routeMessages, the slaves are told here only when the driver does not echo what it
        // sends.
        if (!drv->echoesTransmit())
            sendToSlaves(TorkMessage(TM_CAN_FRAME, TS_ANSWER, bytes));
    }
    drv->flush();
}

} // namespace CanUsbStates
