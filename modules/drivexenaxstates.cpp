/*
 * Runs the linear-axis controller as a state machine. A start request leads from Idle to
 * Connected, which opens the line; Init then plays a script step by step, and Operating drives and
 * polls the axis. A stop goes through Shutdown back to Idle, while a failed connect or init ends
 * in Error. Line, simulator flag and poll interval sit in Connected's box, so its substates share
 * one open line and use its sendCommand. Orders arrive as properties, which Operating compares
 * with the values it last acted on.
 */
#include "modules/drivexenaxstates.h"

#include "core/runtimestatus.h"
#include "core/torkmodule.h"
#include "modules/drivexenaxkeys.h"
#include "modules/xenaxcommands.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>

namespace DriveXenaxStates {

namespace {
// QString copies made once, so that the property lookups in the fast loop need no conversion from
// Latin-1.
const QString kUpdateInterval = DriveXenaxKeys::UpdateInterval;
const QString kChannel = DriveXenaxKeys::Channel;
const QString kTargetPosition = DriveXenaxKeys::TargetPosition;
const QString kTargetPositionMin = DriveXenaxKeys::TargetPositionMin;
const QString kTargetPositionMax = DriveXenaxKeys::TargetPositionMax;
const QString kPositionVelocity = DriveXenaxKeys::PositionVelocity;
const QString kTargetVelocity = DriveXenaxKeys::TargetVelocity;
const QString kPositionAcceleration = DriveXenaxKeys::PositionAcceleration;
const QString kActualPosition = DriveXenaxKeys::ActualPosition;
const QString kEncoderIncrements = DriveXenaxKeys::EncoderIncrements;
const QString kOperationMode = DriveXenaxKeys::OperationMode;
const QString kManualCommand = DriveXenaxKeys::ManualCommand;
const QString kManualAnswer = DriveXenaxKeys::ManualCommandAnswer;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kCommandTimeoutMs = 2000;
// A script whose last step started longer ago than this has hung.
constexpr qint64 kInitTimeLimitMs = 600000;
constexpr int kOperatingLoopMs = 5;
constexpr int kDefaultLoopMs = 15;

using TorkModWorkerStates::Top;
bool isStart(const TorkMessage &msg)
{
    return Top::isRequest(msg, TM_START, TM_DRIVE_START);
}
bool isStop(const TorkMessage &msg)
{
    return Top::isRequest(msg, TM_STOP, TM_DRIVE_STOP);
}
QString fourDecimals(double value)
{
    return QString::number(value, 'f', 4);
}
} // namespace

// --- XenaxRoot --------------------------------------------------------------------

void XenaxRoot::cycle()
{
    setState<Idle>();
}

// Filters by substring, so a TS or TP typed as a manual command stays out of the log too. A
// filtered line does not reach the base method and so triggers no flush; the cycles call flushLog
// themselves for that reason.
void XenaxRoot::appendLog(const QString &text)
{
    for (const char *poll : {"TX: TS", "RX: TS", "TX: TP", "RX: TP"}) {
        if (text.contains(QLatin1String(poll)))
            return;
    }
    DeviceRoot::appendLog(text);
}

double XenaxRoot::doubleProperty(const QString &name)
{
    return property(name).toDouble();
}

uint XenaxRoot::encoderIncrements()
{
    return property(kEncoderIncrements).toUInt();
}

// --- Idle -------------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
    setRuntimeInfo(tr("Idle"));
    setReadOnly(QStringLiteral("ActualPosition,ManualCommand,ManualCommandAnswer"));
}

void Idle::cycle()
{
    const bool wired = takeMasterRequests([this](TorkMessage &msg) {
        if (!isStart(msg))
            return true;
        answer(msg);
        setState<Connected>();
        return false;
    });
    if (wired)
        flushLog();
}

// --- Connected --------------------------------------------------------------------

void Connected::showInfo(const QString &text)
{
    showDeviceInfo(text, link().simulator);
}

// Channel kind and poll interval are read once here, so a change of UpdateInterval takes effect
// only with the next connection. Case and outer blanks do not matter: " SIM1" selects the
// simulator. The flag must be set before showInfo, which reads it.
void Connected::entry()
{
    link().simulator = property(kChannel).trimmed().toLower().startsWith(QLatin1String("sim"));
    link().pollIntervalMs = property(kUpdateInterval).toInt();
    setRuntimeStatus(RuntimeStatus::Busy);
    showInfo(tr("Connecting..."));
    setReadOnly(QStringLiteral("ActualPosition,CommChannel,TargetPositionMin,TargetPositionMax,PositionVelocity,"
                               "PositionAcceleration,EncoderIncrements,OperationMode,ManualCommandAnswer"));
}

// Runs on the way to Idle or Error but not between substates, so the line stays open from Init to
// Shutdown. Clearing the manual command keeps an unsent one from going out after the next start.
void Connected::exit()
{
    setReadOnly(kActualPosition);
    setProperty(kManualCommand, QString());
    link().client.close();
}

// Works only until the connection is decided, as the substates have cycles of their own. The
// simulator goes on to Init without touching the client.
void Connected::cycle()
{
    const QString channel = property(kChannel);
    if (channel.trimmed().isEmpty()) {
        showInfo(QStringLiteral("No Comm. Channel"));
        setState<Idle>();
    } else if (link().simulator) {
        showInfo(tr("Connected "));
        setState<Init>();
    } else if (link().client.connectTo(channel, kConnectTimeoutMs)) {
        showInfo(tr("Connected %1").arg(channel));
        setState<Init>();
    } else {
        showInfo(tr("Error connect %1").arg(channel));
        setState<Error>();
    }
}

// Sends the command with a CR and waits for the prompt ">" or for "?", which means the command was
// not recognized. On success the prompt is cut off: "TP\r\n1200\r\n>" becomes "TP\r\n1200\r\n",
// which answerParts splits into "TP", "1200" and an empty part. The simulator echoes the command
// as the first part as well, so callers can check the echo in both cases.
int Connected::sendCommand(const QString &command, QString &answer)
{
    if (link().simulator) {
        answer = QStringLiteral("%1\r\n(simulator)\r\n>").arg(command);
        appendLog(QStringLiteral("RX: ") + answer);
        return XenaxOk;
    }
    TorkTcpLineClient &client = link().client;
    answer.clear();
    if (!client.isConnected())
        return XenaxNotConnected;
    appendLog(QStringLiteral("TX: ") + command + QLatin1Char('\r'));
    // Drops input left from earlier exchanges, which could otherwise be taken for the answer to
    // this command.
    client.clear();
    const int result =
        client.sendAndWait(command + QLatin1Char('\r'), QStringLiteral(">"), QStringLiteral("?"), kCommandTimeoutMs);
    switch (result) {
    case 1:
        client.readUntil(answer, QStringLiteral(">"));
        appendLog(QStringLiteral("RX: ") + answer);
        answer.chop(1);
        return XenaxOk;
    case 2:
        return XenaxNotRecognized;
    case 0:
        return XenaxTimeout;
    default:
        return XenaxCommunication;
    }
}

int Connected::sendCommand(const QString &command)
{
    QString answer;
    return sendCommand(command, answer);
}

// The CR LF stays on the line, so a blank line from the controller is not empty here and does not
// end the reading loop in Init::cycle.
QString Connected::readControllerLine()
{
    if (link().simulator)
        return QString();
    QString line;
    if (link().client.readUntil(line, QStringLiteral("\r\n")) > 0) {
        appendLog(QStringLiteral("RX: ") + line);
        if (line.startsWith(QLatin1Char('>')))
            line.remove(0, 1);
    }
    return line;
}

QStringList Connected::answerParts(const QString &answer)
{
    return answer.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
}

// --- Init -------------------------------------------------------------------------

void Init::entry()
{
    InitBox &b = box();
    // The step timer has to run before the first cycle, because an empty script is checked against
    // it at once.
    b.script.clear();
    b.delayMs = 0;
    b.waitFor.clear();
    b.stepTimer.start();
    b.waitPollTimer.start();
    setRuntimeStatus(RuntimeStatus::Busy);

    XenaxScriptSettings s;
    s.operationMode = property(kOperationMode).toInt();
    s.positionVelocity = property(kPositionVelocity).toInt();
    s.positionAcceleration = doubleProperty(kPositionAcceleration);
    s.encoderIncrements = encoderIncrements();
    s.targetPositionMin = doubleProperty(kTargetPositionMin);
    s.targetPositionMax = doubleProperty(kTargetPositionMax);
    b.script = xenaxInitScript(s);
    switch (s.operationMode) {
    case 4:
        showInfo(tr("Skip Init"));
        break;
    // No text of its own: the "Connected" info from the previous state stays visible.
    case 3:
        break;
    case 2:
        showInfo(tr("CCM Reference Run"));
        break;
    case 1:
        showInfo(tr("Init CCM"));
        break;
    default:
        showInfo(tr("Init"));
        break;
    }
}

// Each cycle does one thing at most: check a wait, check a delay, or start the next step. A stop
// request ends the cycle at once, so no further script command goes out after it.
void Init::cycle()
{
    bool stopped = false;
    const bool wired = takeMasterRequests([this, &stopped](TorkMessage &msg) {
        if (!isStop(msg))
            return true;
        answer(msg);
        setState<Shutdown>();
        flushLog();
        stopped = true;
        return false;
    });
    if (!wired || stopped)
        return;

    InitBox &b = box();
    // Copy taken before the event lines are read. When the awaited event arrives in this cycle,
    // only the wait is cleared; the copy is still set, so the next step starts one cycle later.
    const QString pending = b.waitFor;

    // Event lines: also read while nothing waits for one, so that none is
    // mistaken for a later command's answer.
    if (link().simulator) {
        if (b.waitFor.startsWith(QLatin1Char('@'))) {
            appendLog(QStringLiteral("SIM: wait %1").arg(b.waitFor));
            b.waitFor.clear();
        }
    } else {
        // Drains all complete lines. Once the awaited text is found, waitFor is empty and the
        // remaining lines are read and dropped.
        for (QString line = readControllerLine(); !line.isEmpty(); line = readControllerLine()) {
            if (b.waitFor.startsWith(QLatin1Char('@')) && line.contains(b.waitFor, Qt::CaseInsensitive))
                b.waitFor.clear();
        }
    }

    // A wait starting with "@" ends through an event line above; any other one is a query that has
    // to be sent again and again.
    if (!pending.isEmpty()) {
        if (!pending.startsWith(QLatin1Char('@')))
            pollWait(pending);
    } else if (b.delayMs >= 1) {
        // The timer was started when the delay step was taken, so "delay 500" holds the script
        // until more than 500 ms after that moment.
        if (b.stepTimer.elapsed() > b.delayMs)
            b.delayMs = 0;
    } else if (b.script.isEmpty()) {
        if (b.stepTimer.elapsed() <= kInitTimeLimitMs) {
            setState<Operating>();
        } else {
            showInfo(tr("Init timeout"));
            setState<Error>();
        }
    } else {
        // Restarted before the step runs, so that a delay and the time limit count from the start
        // of this step.
        b.stepTimer.start();
        runStep(b.script.takeFirst());
    }
    flushLog();
}

// Repeats a query until the controller reports the wanted value. For the step "wait TS 1" it sends
// TS and is done when the answer has TS as its first part and 1 as its second. A failed exchange
// is no error here; the next poll tries again.
void Init::pollWait(const QString &target)
{
    InitBox &b = box();
    if (link().simulator) {
        appendLog(QStringLiteral("SIM: wait %1 = %2").arg(target).arg(b.waitValue));
        b.waitFor.clear();
        return;
    }
    // Spaces the queries by the module's poll interval instead of sending one in each loop.
    if (b.waitPollTimer.elapsed() <= link().pollIntervalMs)
        return;
    b.waitPollTimer.start();
    // An empty command sends a bare CR, and any answer that ends with the prompt finishes the
    // wait.
    if (target == QLatin1String("CR")) {
        if (sendCommand(QString()) == XenaxOk)
            b.waitFor.clear();
        return;
    }
    QString answer;
    if (sendCommand(target, answer) != XenaxOk)
        return;
    const QStringList parts = answerParts(answer);
    if (parts.size() >= 2 && parts.at(0) == target && parts.at(1).toInt() == b.waitValue)
        b.waitFor.clear();
}

// A step is "delay <ms>", "wait <target> <value>" or a controller command, of which only the first
// word is sent. Missing words read as empty or 0, so "wait CR" needs no value. Delay and wait only
// store their condition; cycle() watches it.
void Init::runStep(const QString &step)
{
    InitBox &b = box();
    const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString kind = words.value(0);
    if (kind == QLatin1String("delay")) {
        b.delayMs = words.value(1).toInt();
    } else if (kind == QLatin1String("wait")) {
        // Upper case, because pollWait compares the target exactly with the echo.
        b.waitFor = words.value(1).toUpper();
        b.waitValue = words.value(2).toInt();
    } else {
        const int code = sendCommand(kind);
        if (code != XenaxOk) {
            showInfo(tr("Error: %1").arg(xenaxResultText(code)));
            setState<Error>();
        }
    }
}

// --- Operating --------------------------------------------------------------------

void Operating::entry()
{
    OperatingBox &b = box();
    setRuntimeStatus(RuntimeStatus::Running);
    showInfo(tr("Operating"));
    // Starting from the current properties means that entering this state moves nothing; only
    // later changes count as orders.
    b.lastTarget = doubleProperty(kTargetPosition);
    b.lastVelocity = xenaxWholeNumber(doubleProperty(kTargetVelocity));
    b.positionPending = false;
    b.errorPending = false;
    b.controllerStatus = 0;
    b.pollTimer.start();
    // The shorter loop period lets orders and polls through faster; exit() sets the longer one
    // again.
    if (TorkModule *m = module())
        m->setLoopPeriodMs(kOperatingLoopMs);
    if (link().simulator)
        std::srand(unsigned(QDateTime::currentMSecsSinceEpoch()));
}

void Operating::exit()
{
    if (TorkModule *m = module())
        m->setLoopPeriodMs(kDefaultLoopMs);
}

// In these two modes cycle() skips motion(), so changed targets send no commands, while manual
// commands and polls go on.
bool Operating::ccmMode()
{
    const int mode = property(kOperationMode).toInt();
    return mode == 1 || mode == 2;
}

void Operating::cycle()
{
    bool stopped = false;
    const bool wired = takeMasterRequests([this, &stopped](TorkMessage &msg) {
        if (isStop(msg)) {
            answer(msg);
            setState<Shutdown>();
            flushLog();
            stopped = true;
            return false;
        }
        // Only the property is written here; motion() finds the change later in the same cycle.
        // Text that is no number counts as 0 and is then limited too: with limits 10 and 50, "abc"
        // gives 10 and "80" gives 50.
        if (msg.type == TM_DRIVE_GO_TO_EXTENDED && msg.status == TS_REQUEST) {
            bool ok = false;
            double target = msg.data.toString().toDouble(&ok);
            if (!ok)
                target = 0;
            // NaN falls to the lower end, infinities to the ends.
            target = qMax(doubleProperty(kTargetPositionMin), qMin(doubleProperty(kTargetPositionMax), target));
            setProperty(kTargetPosition, fourDecimals(target));
        }
        return true;
    });
    if (!wired || stopped)
        return;
    if (!ccmMode())
        motion();
    manualCommand();
    poll();
    flushLog();
}

// Reports the failure but stays in Operating, so the next status poll may replace the text.
void Operating::motionFailed(int code)
{
    setRuntimeStatus(RuntimeStatus::Error);
    showInfo(tr("Error: %1").arg(xenaxResultText(code)));
}

// Turns changed properties into commands, the target position before the velocity. With 1000
// increments per unit, a target of 12.5 is passed on as 12500 increments.
void Operating::motion()
{
    OperatingBox &b = box();
    const double enc = double(encoderIncrements());
    const double target = doubleProperty(kTargetPosition);
    // While the last status was 2 (moving), a new target waits: lastTarget keeps its old value, so
    // the difference is found again later.
    if (b.controllerStatus != 2 && std::fabs(target - b.lastTarget) > 0.0001) {
        // Stored before sending, so that a failed command is not repeated in each loop.
        b.lastTarget = target;
        int code =
            sendCommand(QStringLiteral("SP%1").arg(xenaxIncrements(double(property(kPositionVelocity).toInt()) * enc)));
        if (code == XenaxOk)
            code = sendCommand(QStringLiteral("G%1").arg(xenaxIncrements(target * enc)));
        if (code != XenaxOk)
            motionFailed(code);
        return;
    }
    const int velocity = xenaxWholeNumber(doubleProperty(kTargetVelocity));
    if (velocity == b.lastVelocity)
        return;
    int code = XenaxOk;
    if (velocity == 0) {
        code = sendCommand(QStringLiteral("SM"));
    } else {
        const bool forward = velocity > 0;
        // Standing still counts as a change of direction. Going from 0 to 50 sends SM, SP and JP,
        // from 50 to 80 only SP, and from 80 to -30 SM, SP and JN.
        const bool directionChanges = forward ? b.lastVelocity <= 0 : b.lastVelocity >= 0;
        if (directionChanges)
            code = sendCommand(QStringLiteral("SM"));
        if (code == XenaxOk) {
            code = sendCommand(QStringLiteral("SP%1").arg(xenaxIncrements(std::fabs(double(velocity)) * enc)));
            if (code == XenaxOk && directionChanges)
                code = sendCommand(forward ? QStringLiteral("JP") : QStringLiteral("JN"));
        }
    }
    if (code != XenaxOk)
        motionFailed(code);
    b.lastVelocity = velocity;
    // Makes the present position the target, or the next cycle would see the old target as a new
    // order. Both values come from the same rounded text, so they compare equal.
    const QString here = fourDecimals(doubleProperty(kActualPosition));
    setProperty(kTargetPosition, here);
    b.lastTarget = here.toDouble();
}

void Operating::manualCommand()
{
    const QString command = property(kManualCommand);
    if (command.isEmpty())
        return;
    // Cleared before sending, so the command goes out once even if it fails.
    setProperty(kManualCommand, QString());
    QString answer;
    const int code = sendCommand(command, answer);
    if (code == XenaxOk) {
        // Makes line ends visible on the panel: "TP\r\n1200" shows as "TP[CR][LF]1200".
        answer.replace(QLatin1Char('\r'), QLatin1String("[CR]"));
        answer.replace(QLatin1Char('\n'), QLatin1String("[LF]"));
    } else {
        answer = tr("Error: %1").arg(xenaxResultText(code));
    }
    setProperty(kManualAnswer, answer);
}

void Operating::setActualPosition(qint64 increments)
{
    const uint enc = encoderIncrements();
    // Without a scale there is no position to show.
    if (enc == 0)
        return;
    // 12500 increments at 1000 per unit give 12.5; the property gets "12.5000", the master the
    // unrounded number.
    const double position = double(increments) / double(enc);
    setProperty(kActualPosition, fourDecimals(position));
    sendToMaster(TorkMessage(TM_GET_ACTUAL_POSITION, TS_INFO, position));
}

// Advances the simulated axis by one position poll. Under a velocity it moves a tenth of it: from
// 10 at 50 to 15. Towards a target it moves a tenth of PositionVelocity and lands exactly on the
// target when less than that remains.
qint64 Operating::simulatedIncrements()
{
    OperatingBox &b = box();
    const double enc = double(encoderIncrements());
    const double actual = doubleProperty(kActualPosition);
    const auto toIncrements = [](double v) { return qint64(std::trunc(v)); };
    if (b.lastVelocity != 0)
        return toIncrements((actual + b.lastVelocity / 10.0) * enc);
    const double d = b.lastTarget - actual;
    if (std::fabs(d) > 0.01) {
        const double step = doubleProperty(kPositionVelocity) / 10.0;
        const double position = step < std::fabs(d) ? actual + std::copysign(step, d) : b.lastTarget;
        return toIncrements(position * enc);
    }
    // At rest the value jitters by up to 2 increments either way, since the random part runs from
    // -0.5 to 0.5 and is multiplied by 4.
    const double offset = (double(std::rand() % 32768) / 32767.0 - 0.5) * 4.0;
    return toIncrements(b.lastTarget * enc + offset);
}

// Makes at most one exchange per cycle. A due TS decides what follows: TP directly, or after
// status 9 first TE and then TP. A pending flag is cleared only by a matching answer, so a failed
// TP or TE is tried again in the next cycle.
void Operating::poll()
{
    OperatingBox &b = box();
    QString command;
    if (b.positionPending) {
        command = QStringLiteral("TP");
    } else if (b.errorPending) {
        command = QStringLiteral("TE");
    } else if (b.pollTimer.elapsed() > link().pollIntervalMs) {
        b.pollTimer.start();
        command = QStringLiteral("TS");
    } else {
        return;
    }
    QString answer;
    if (sendCommand(command, answer) != XenaxOk) {
        setRuntimeStatus(RuntimeStatus::Busy);
        showInfo(QStringLiteral("Error with cmd %1").arg(command));
        return;
    }
    const QStringList parts = answerParts(answer);
    if (parts.size() < 2)
        return;
    const bool ccm = ccmMode();
    const QString &kind = parts.at(0);
    if (kind == QLatin1String("TS")) {
        // Uses the same 0.01 limit as simulatedIncrements, so the status reads moving as long as
        // the simulated axis has a way to go.
        if (link().simulator)
            b.controllerStatus = std::fabs(b.lastTarget - doubleProperty(kActualPosition)) > 0.01 ? 2 : 1;
        else
            b.controllerStatus = parts.at(1).toInt();
        if (b.controllerStatus == 9) {
            setRuntimeStatus(RuntimeStatus::Busy);
            b.errorPending = true;
        } else if (b.controllerStatus == 2) {
            setRuntimeStatus(RuntimeStatus::Running + 1);
            showInfo(ccm ? QStringLiteral("CCM Moving") : QStringLiteral("Moving"));
            b.positionPending = true;
        } else {
            setRuntimeStatus(RuntimeStatus::Running);
            showInfo(ccm ? QStringLiteral("CCM On") : QStringLiteral("On"));
            b.positionPending = true;
        }
    } else if (kind == QLatin1String("TP")) {
        setActualPosition(link().simulator ? simulatedIncrements() : parts.at(1).toLongLong());
        b.positionPending = false;
    } else if (kind == QLatin1String("TE")) {
        b.errorNumber = parts.at(1).toInt();
        showInfo(QStringLiteral("Xenax Error #%1").arg(b.errorNumber));
        b.errorPending = false;
        b.positionPending = true;
    }
}

// --- Shutdown ---------------------------------------------------------------------

void Shutdown::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy);
    showInfo(tr("Power Quit"));
}

void Shutdown::exit()
{
    showInfo(tr("Disconnecting"));
}

// The results are ignored on purpose of the flow: Idle must be reached even when the line is dead.
// Leaving for Idle also leaves Connected, whose exit closes the line.
void Shutdown::cycle()
{
    sendCommand(QStringLiteral("PQ"));
    sendCommand(QStringLiteral("MD0"));
    setState<Idle>();
}

// --- Error ------------------------------------------------------------------------

void Error::entry()
{
    // The info text is left alone, so the cause shown before the transition stays readable.
    setRuntimeStatus(RuntimeStatus::Error);
}

void Error::cycle()
{
    takeStartOrStop<Connected, Idle>(isStart, isStop);
}

} // namespace DriveXenaxStates
