/*
 * Runs a communication channel as a state machine: Idle waits for an open request, Connecting
 * tries the channel, Connected carries data both ways, and Error waits for the next open or close.
 * The states share link(), with the TCP client and the simulation flag, and box(), with the mark
 * that a manual command awaits its answer. Data from the master goes out through sendPayload(), as
 * do commands typed in the panel; received pieces go back through deliver().
 */
#include "modules/commchannelstates.h"

#include "core/runtimestatus.h"
#include "core/torkmodule.h"
#include "modules/commchannelkeys.h"

namespace CommChannelStates {

namespace {
const QString kChannel = CommChannelKeys::Channel;
const QString kMode = CommChannelKeys::Mode;
const QString kManualCommand = CommChannelKeys::ManualCommand;
const QString kManualAnswer = CommChannelKeys::ManualCommandAnswer;
const QString kStatusSet = CommChannelKeys::ConnectedStatusSet;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 10000;

using TorkModWorkerStates::Top;
bool isOpen(const TorkMessage &msg)
{
    return Top::isRequest(msg, TM_START, TM_COMM_OPEN);
}
bool isClose(const TorkMessage &msg)
{
    return Top::isRequest(msg, TM_STOP, TM_COMM_CLOSE);
}
} // namespace

// --- CommRoot -------------------------------------------------------------------

void CommRoot::cycle()
{
    setState<Idle>();
}

// --- Idle -------------------------------------------------------------------------

void Idle::entry()
{
    setProperty(kStatusSet, QString());
    setProperty(kManualCommand, QString());
    setProperty(kManualAnswer, QString());
    setRuntimeStatus(RuntimeStatus::Idle);
    setRuntimeInfo(tr("Idle"));
    setReadOnly(QStringLiteral("ManualCommand,ManualCommandAnswer,ConnectedStatusSet"));
}

void Idle::cycle()
{
    const bool wired = takeMasterRequests([this](TorkMessage &msg) {
        if (isOpen(msg)) {
            answer(msg);
            setState<Connecting>();
            return false;
        }
        // Nothing is open here, so a close is only answered and the state stays.
        if (isClose(msg))
            answer(msg);
        return true;
    });
    if (wired)
        flushLog();
}

// --- Connecting -------------------------------------------------------------------

QString Connecting::channel()
{
    return property(kChannel);
}

void Connecting::showInfo(const QString &text)
{
    showDeviceInfo(text, link().simulation);
}

void Connecting::entry()
{
    // Decided on entry and kept in link(), so Connected follows the same choice even if the
    // property changes later. The text only has to begin with "sim" in any letter case, so a host
    // name like "simhost:5000" is never dialled.
    link().simulation = channel().trimmed().toLower().startsWith(QLatin1String("sim"));
    setRuntimeStatus(RuntimeStatus::Busy);
    showInfo(tr("Connecting %1...").arg(channel()));
    setProperty(kStatusSet, QString());
    setReadOnly(QStringLiteral("ManualCommandAnswer,ConnectedStatusSet"));
}

void Connecting::exit()
{
    // Drops a command typed while connecting; otherwise Connected would send it in its first
    // cycle.
    setProperty(kManualCommand, QString());
}

void Connecting::cycle()
{
    const QString value = channel();
    if (value.trimmed().isEmpty()) {
        showInfo(tr("No Comm. Channel"));
        setState<Idle>();
        return;
    }
    if (link().simulation) {
        setState<Connected>();
        return;
    }
    if (link().client.connectTo(value, kConnectTimeoutMs)) {
        setState<Connected>();
    } else {
        showInfo(tr("Error connect %1").arg(value));
        setState<Error>();
    }
}

// --- Connected --------------------------------------------------------------------

void Connected::entry()
{
    setRuntimeStatus(RuntimeStatus::Running);
    showInfo(tr("Connected"));
    // The loop runs at a shorter period while data may arrive; exit() sets a fixed 15 ms, not the
    // period found here.
    if (TorkModule *m = module())
        m->setLoopPeriodMs(5);
    // A command of an earlier connection must not claim the first piece received on this one.
    box().answerPending = false;
}

void Connected::exit()
{
    showInfo(tr("Closing Connection %1").arg(channel()));
    if (TorkModule *m = module())
        m->setLoopPeriodMs(15);
    link().client.close();
}

bool Connected::binaryMode()
{
    return property(kMode) == QLatin1String("1");
}

void Connected::sendPayload(const QVariant &payload)
{
    TorkTcpLineClient &client = link().client;
    // In simulation the payload is still converted and logged, but not written.
    const bool write = !link().simulation && client.isConnected();
    if (binaryMode()) {
        QByteArray bytes;
        if (payload.userType() == QMetaType::QByteArray) {
            bytes = payload.toByteArray();
        } else {
            QByteArray digits;
            // Keeps hex digits only, so "01 0A-FF" becomes the three bytes 01 0A FF.
            for (const char c : payload.toString().toLatin1()) {
                if (isxdigit(static_cast<unsigned char>(c)))
                    digits.append(c);
            }
            bytes = QByteArray::fromHex(digits);
        }
        if (write)
            client.write(bytes);
        appendLog(QStringLiteral("TX: binary ") + QString::fromLatin1(bytes.toHex()));
    } else {
        QString text = payload.toString();
        // "V" is completed with a CR; a text that already ends in CR or LF goes out as it is.
        if (!text.endsWith(QLatin1Char('\r')) && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\r');
        if (write)
            client.sendAndWait(text, QString(), QString(), kSendTimeoutMs);
        appendLog(QStringLiteral("TX: ") + text);
    }
}

void Connected::deliver(const QVariant &piece)
{
    sendToMaster(TorkMessage(TM_COMM_DATA, TS_INFO, piece));
    const bool binary = piece.userType() == QMetaType::QByteArray;
    const QString text = binary ? QString::fromLatin1(piece.toByteArray().toHex()) : piece.toString();
    appendLog(binary ? QStringLiteral("RX: binary ") + text : QStringLiteral("RX: ") + text);
    // The first piece after a manual command counts as its answer, whatever it holds; the mark
    // then drops, so later pieces do not overwrite it.
    if (box().answerPending)
        setProperty(kManualAnswer, text);
    box().answerPending = false;
}

void Connected::receive()
{
    TorkTcpLineClient &client = link().client;
    // Binary data is not split at line ends: what is waiting is delivered as one piece, so a
    // device message may arrive in parts. Text is delivered line by line until no complete line is
    // left.
    if (binaryMode()) {
        QByteArray bytes;
        if (client.takeAll(bytes) > 0)
            deliver(bytes);
        return;
    }
    QString text;
    while (client.readUntil(text, QStringLiteral("\r")) >= 1)
        deliver(text);
}

void Connected::applyConnectedStatus()
{
    const QString value = property(kStatusSet);
    // "3,Homing" shows status 3 with the text "Homing"; an empty value, or one whose first field
    // is not a number of at least 1, brings back Running and "Connected".
    const int n = value.section(QLatin1Char(','), 0, 0).toInt();
    if (n < 1) {
        setRuntimeStatus(RuntimeStatus::Running);
        showInfo(tr("Connected"));
    } else {
        setRuntimeStatus(n);
        showInfo(value.section(QLatin1Char(','), 1, 1));
    }
}

void Connected::cycle()
{
    bool leave = false;
    const bool wired = takeMasterRequests([this, &leave](TorkMessage &msg) {
        const bool close = isClose(msg);
        // An open on a running connection is answered without a state change, yet it ends this
        // cycle as a close does.
        if (close || isOpen(msg)) {
            answer(msg);
            if (close)
                setState<Idle>();
            leave = true;
            return false;
        }
        if (msg.type == TM_COMM_DATA && msg.status == TS_REQUEST) {
            sendPayload(msg.data);
            answer(msg);
        } else if (msg.type == TM_SETPROPERTY) {
            applyConnectedStatus();
        }
        return true;
    });
    if (!wired || leave)
        return;
    const QString manual = property(kManualCommand);
    if (!manual.isEmpty()) {
        // Cleared before sending so that the command goes out once. The mark is set before
        // receive(), so an answer already waiting is caught in this cycle.
        setProperty(kManualCommand, QString());
        sendPayload(manual);
        box().answerPending = true;
    }
    receive();
    flushLog();
}

// --- Error ------------------------------------------------------------------------

void Error::entry()
{
    // The info text set by Connecting, with the channel that failed, is left standing.
    setRuntimeStatus(RuntimeStatus::Error);
}

void Error::cycle()
{
    // Nothing here retries on its own: an open leads to Connecting, a close to Idle.
    takeStartOrStop<Connecting, Idle>(isOpen, isClose);
}

} // namespace CommChannelStates
