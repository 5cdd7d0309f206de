// Downloading: a drive-script image or a firmware image into the drive, as
// up to six interviews sent one after the other and steered by their
// answers and the gateway's progress reports; and DownloadingViaQuendal:
// the firmware copied onto the storage card of the USB interface device,
// which then flashes the drive from it.
#include "canopen/drivekeys.h"
#include "canopen/drivemaintenance.h"
#include "canopen/drivestates.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace TorkNodeStates {

namespace {

// Gives the request its serial number here rather than at sending. Copies keep that number, which
// takeSlaveMessage() compares to recognise answers and to tell whether a slower transfer is left
// to try.
TorkMessage prepared(const QString &script)
{
    TorkMessage m(TM_INTERVIEW, TS_REQUEST, script);
    m.id = TorkMessage::nextId();
    return m;
}

// Matches by serial number. An interview marked TS_CANCEL was not prepared for this download and
// matches nothing, whatever number it still carries.
bool isAnswerTo(const TorkMessage &msg, const TorkMessage &interview)
{
    return interview.status != TS_CANCEL && interview.id != 0 && msg.id == interview.id;
}

} // namespace

// --- Downloading -----------------------------------------------------------

void Downloading::sendPrepared(const TorkMessage &interview)
{
    sendToSlaves(interview);
}

void Downloading::entry()
{
    DownloadingData &b = dl();
    // Marks the interviews as not prepared, so that leftovers of an earlier download are neither
    // sent nor matched; prepare() replaces them with requests.
    for (TorkMessage *m :
         {&b.initInterview, &b.downloadInterview, &b.postDownloadInterview, &b.abortInterview, &b.finalInterview})
        m->status = TS_CANCEL;
    b.slowDownloadInterview.status = TS_CANCEL;
    setRuntimeInfo(tr("Preparing Download"));
    const DriveMaintenance::DownloadRequest request =
        DriveMaintenance::parseDownloadRequest(node().currentRequest.data.toString());
    b.mode = request.mode;
    b.file = request.file;
    b.valid = QFileInfo(b.file).isFile();
    if (b.valid) {
        if (b.mode == QLatin1String("s") || b.mode == QLatin1String("f") || b.mode == QLatin1String("b")) {
            // A name the step cannot carry is refused like a missing file.
            b.valid = DriveMaintenance::fitsDownloadStep(b.file);
            if (b.valid)
                prepare();
        } else if (b.mode == QLatin1String("c")) {
            // Mode c prepares no interview here: the first cycle() moves on to
            // DownloadingViaQuendal, which takes the file name from the shared data.
            setRuntimeStatus(RuntimeStatus::Busy + 101);
            setRuntimeInfo(tr("Download via Quendal - Init"));
        } else {
            b.valid = false;
        }
    }
    // Only prepare() leaves a TS_REQUEST here, so mode c and refused requests send nothing. The
    // request is finished with the result of these checks; a transfer that fails later is reported
    // by exit().
    if (b.valid && b.initInterview.status == TS_REQUEST)
        sendPrepared(b.initInterview);
    finishRequest(b.valid);
}

// Expects a file name that has passed fitsDownloadStep(). All six interviews are built up front,
// so takeSlaveMessage() only has to send the next one.
void Downloading::prepare()
{
    DownloadingData &b = dl();
    const int node = nodeId();
    DriveMaintenance::DownloadScripts scripts;
    if (b.mode == QLatin1String("s")) {
        setRuntimeStatus(RuntimeStatus::Busy + 100);
        setRuntimeInfo(tr("Script Download Init"));
        scripts = DriveMaintenance::scriptDownloadScripts(node, b.file);
        b.downloadInterview = prepared(scripts.download);
        // The same serial number: a script never falls back.
        b.slowDownloadInterview = b.downloadInterview;
    } else {
        const bool block = b.mode == QLatin1String("b");
        setRuntimeStatus(RuntimeStatus::Busy + 101);
        setRuntimeInfo(tr("Firmware Download Init ") + (block ? tr("(Fast/Block Mode)") : QString()));
        scripts = DriveMaintenance::firmwareDownloadScripts(node, b.file, block);
        b.downloadInterview = prepared(scripts.slowDownload);
        b.slowDownloadInterview = b.downloadInterview;
        // Block mode replaces the transfer by one of its own serial number,
        // which lets the segmented copy take over once.
        if (block)
            b.downloadInterview = prepared(scripts.download);
    }
    b.initInterview = prepared(scripts.init);
    b.postDownloadInterview = prepared(scripts.postDownload);
    b.abortInterview = prepared(scripts.abort);
    b.finalInterview = prepared(scripts.final);
}

void Downloading::exit()
{
    if (dl().failed)
        sendToMaster(TorkMessage(TM_PROGRESS, TS_FAIL, 100));
}

// Leaves the state once done is set, or when a cancel or failure has waited too long for its end.
// Returns false while neither holds.
bool Downloading::endOfDownload(bool withSessionEnd)
{
    DownloadingData &b = dl();
    // At 5000 ms the wait still goes on, at 5001 ms it is over.
    const bool late = b.cancelling && b.cancelTimer.isValid() && b.cancelTimer.elapsed() > 5000;
    if (!b.done && !late)
        return false;
    // Interviews still open after the wait are called off before the state is left. If done comes
    // after 3000 ms, this is skipped.
    if (b.cancelTimer.isValid() && b.cancelTimer.elapsed() > 5000)
        sendRequestDown(TM_CANCEL_INTERVIEWS, QString());
    if (withSessionEnd)
        setRuntimeInfo(tr("Download session end"));
    // A cancel alone does not set failed and so ends in Idle.
    if (b.failed)
        setState<Error>();
    else
        setState<Idle>();
    return true;
}

void Downloading::cycle()
{
    DownloadingData &b = dl();
    TorkModule *m = module();
    TORK_GUARD(m);
    // entry() only records the refusal; the change to Error is made here.
    if (!b.valid) {
        setRuntimeInfo(tr("Download Init Failed"));
        setState<Error>();
        return;
    }
    if (b.mode == QLatin1String("c")) {
        setState<DownloadingViaQuendal>();
        return;
    }
    transferTick(
        m,
        [this, &b] {
            setRuntimeInfo(tr("Download canceled"));
            // The cancel goes out ahead of the abort interview so that it does not call that off
            // too. The answer to the abort ends nothing: without a final answer, the time limit in
            // endOfDownload() does.
            sendRequestDown(TM_CANCEL_INTERVIEWS, QString());
            sendPrepared(b.abortInterview);
            b.cancelling = true;
            b.cancelTimer.start();
        },
        [this](const TorkMessage &msg) { return takeSlaveMessage(msg); }, true);
}

// One tick for both downloading states: stop requests first, then slave messages, then the check
// for the end. take returns false to stop reading the queue.
void Downloading::transferTick(TorkModule *m, const std::function<void()> &stopped,
                               const std::function<bool(const TorkMessage &)> &take, bool withSessionEnd)
{
    TorkMessage msg;
    // Once done is set, master messages stay queued. Until then anything but a stop request is
    // taken and dropped, and a repeated stop runs stopped() again, which restarts the 5000 ms.
    if (!dl().done) {
        while (m->takeIn(TorkModule::MasterSide, msg)) {
            if (msg.status != TS_REQUEST || !isStopRequest(msg))
                continue;
            node().currentRequest = msg;
            stopped();
        }
    }
    // A pending state change ends the loop, so later messages are not handled by a state about to
    // be left.
    while (!machine().hasPending() && m->takeIn(TorkModule::SlaveSide, msg)) {
        if (!take(msg))
            break;
    }
    // Without this check endOfDownload() could set a second state change over a pending one, such
    // as the Error after a refused init.
    if (!machine().hasPending())
        endOfDownload(withSessionEnd);
}

// Drives the sequence: the init answer starts the transfer, progress 100 starts the post-download
// step, its answer starts the final interview, and the answer to that sets done.
bool Downloading::takeSlaveMessage(const TorkMessage &msg)
{
    DownloadingData &b = dl();
    if (msg.type == TM_INTERVIEW && msg.status != TS_REQUEST) {
        if (isAnswerTo(msg, b.finalInterview)) {
            b.done = true;
            return false;
        }
        // Tested before cancelling and without a look at the status, so the final interview
        // follows even after a cancel or a failed post-download step.
        if (isAnswerTo(msg, b.postDownloadInterview)) {
            sendPrepared(b.finalInterview);
        } else if (b.cancelling) {
            // dropped
        } else if (isAnswerTo(msg, b.initInterview)) {
            if (msg.status == TS_ANSWER) {
                sendPrepared(b.downloadInterview);
            } else {
                // Without a prepared drive neither the transfer nor the final interview is sent.
                b.failed = true;
                setRuntimeInfo(tr("Download: error - drive not ready"));
                setState<Error>();
                return false;
            }
        } else if (isAnswerTo(msg, b.downloadInterview)) {
            // Shows the fifth colon-separated field of the first line: "a:b:c:d:e" gives "e". A
            // good answer does nothing more, because the next step hangs on progress 100.
            const QString result = msg.data.toString().section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 4, 4);
            setRuntimeInfo(tr("Download: %1").arg(result));
            if (msg.status != TS_ANSWER) {
                b.failed = true;
                sendPrepared(b.finalInterview);
            }
        }
        return true;
    }
    if (msg.type == TM_PROGRESS) {
        bool ok = false;
        // Text that is no number counts as 0, so a failure report with such text cannot reach the
        // fallback, which needs 100.
        const int v = msg.data.toString().trimmed().toInt(&ok);
        const int value = ok ? v : 0;
        if (msg.status == TS_INFO) {
            sendToMaster(msg, false);
            if (value == 100) {
                setRuntimeInfo(tr("Data transfer ok. Starting application."));
                sendPrepared(b.postDownloadInterview);
            } else {
                setRuntimeInfo(tr("Downloading %1%").arg(value));
            }
        } else if (value == 100 && b.downloadInterview.id != b.slowDownloadInterview.id && !b.cancelling) {
            // Block mode given up once: the bootloader is prepared again
            // and the segmented transfer follows. Never after a cancel,
            // which would reset the drive into its bootloader once more.
            setRuntimeInfo(tr("Download Mode not supported by device. Trying slower alternative..."));
            // Both serial numbers are now equal, so a second failure ends the download. A late
            // answer to the block transfer carries the old number and is ignored; the answer to
            // the repeated init starts the segmented copy.
            b.downloadInterview = b.slowDownloadInterview;
            sendPrepared(b.initInterview);
        } else {
            // Setting cancelling drops the transfer's own failed answer, so that it does not send
            // the final interview again. With the timer it also limits the wait for the final
            // answer.
            b.failed = true;
            sendPrepared(b.finalInterview);
            b.cancelling = true;
            b.cancelTimer.start();
        }
        return true;
    }
    if (msg.type == TM_CANOPEN_EMERGENCY) {
        handleDriveSlaveMessage(msg);
        NodeRootData &n = node();
        setRuntimeInfo(tr("Warning: %1").arg(n.errorText));
        n.errorText.clear();
        return true;
    }
    return true;
}

// --- DownloadingViaQuendal -------------------------------------------------

void DownloadingViaQuendal::entry()
{
    DownloadingData &b = dl();
    // Overwrites the result of Downloading::entry(): from here on, valid means that the image is
    // on the card.
    b.valid = false;
    const QString baseName = property(DriveKeys::QuendalUpdateFile);
    // The base name names the file that is deleted and written on the card:
    // one that leaves the card's root folder counts as no card at all.
    const QString target = DriveMaintenance::isSafeUpdateBaseName(baseName)
        ? DriveMaintenance::quendalTarget(DriveMaintenance::driveRoots(), baseName)
        : QString();
    if (!target.isEmpty()) {
        // The old image has to go first, because copyFileSynced() refuses an existing target. The
        // two pauses block this thread for 1.5 s on top of the copying.
        QFile::remove(target);
        QThread::msleep(500);
        b.valid = DriveMaintenance::copyFileSynced(b.file, target);
        setRuntimeInfo(tr("Copying target file: %1 - %2").arg(target, b.valid ? tr("OK") : tr("Error")));
        QThread::msleep(1000);
    }
    if (b.valid) {
        setRuntimeInfo(tr("Download Init"));
        const int node = nodeId();
        b.initInterview = prepared(DriveMaintenance::quendalStartScript(node));
        b.downloadInterview = prepared(DriveMaintenance::quendalPollScript(node));
        sendPrepared(b.initInterview);
    }
    // After a poll, 1 means the update is still running and 2 that it is complete; other values
    // count as failure.
    q().updateState = 0;
    q().updatePolls = 0;
}

void DownloadingViaQuendal::cycle()
{
    DownloadingData &b = dl();
    TorkModule *m = module();
    TORK_GUARD(m);
    if (!b.valid) {
        setRuntimeInfo(
            tr("Could not start download via Quendal. Check SD storage card, and re-connect Quendal device."));
        setState<Error>();
        return;
    }
    transferTick(
        m,
        [this, &b] {
            // The interface goes on flashing: nothing is sent to stop it.
            setRuntimeInfo(tr("Download: user abort - please wait"));
            // Polling goes on after the abort. If no result comes within the 5000 ms,
            // endOfDownload() calls off the interviews and leaves.
            b.cancelling = true;
            b.cancelTimer.start();
        },
        [this](const TorkMessage &msg) { return takeSlaveMessage(msg); }, false);
}

bool DownloadingViaQuendal::takeSlaveMessage(const TorkMessage &msg)
{
    DownloadingData &b = dl();
    if (msg.type == TM_INTERVIEW && msg.status != TS_REQUEST) {
        if (isAnswerTo(msg, b.initInterview)) {
            if (msg.status != TS_ANSWER) {
                b.failed = true;
                setRuntimeInfo(tr("Download: error - drive not ready"));
                setState<Error>();
                return false;
            }
            sendPrepared(b.downloadInterview);
            q().updateState = 1;
            // The first poll counts as 1, so a running state in its answer raises the count to 2
            // and reports 8 percent.
            q().updatePolls = 1;
        } else if (isAnswerTo(msg, b.downloadInterview)) {
            takePollAnswer(msg);
        }
        return true;
    }
    if (msg.type == TM_CANOPEN_EMERGENCY) {
        handleDriveSlaveMessage(msg);
        NodeRootData &n = node();
        // The interface's printed lines have shown as info texts already;
        // an empty warning would only overwrite them.
        if (!n.errorText.isEmpty())
            setRuntimeInfo(tr("Warning: %1").arg(n.errorText));
        n.errorText.clear();
    }
    return true;
}

// A poll that failed or came back empty keeps the last state; while that is 1, the poll is counted
// and sent again.
void DownloadingViaQuendal::takePollAnswer(const TorkMessage &msg)
{
    DownloadingData &b = dl();
    DownloadingViaQuendalData &d = q();
    if (msg.status == TS_ANSWER) {
        const QStringList lines = msg.data.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            bool ok = false;
            // The state is the last field of the last line: "a,b,2" gives 2. An unreadable field
            // gives 0 and so a failure.
            const uint state = lines.last().section(QLatin1Char(','), -1).trimmed().toUInt(&ok);
            d.updateState = ok ? int(state) : 0;
        }
    }
    if (d.updateState == 1) {
        // The count starts at 1, so the 59th answer raises it to 60 and ends the polling: at most
        // 59 polls are sent.
        ++d.updatePolls;
        sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, DriveMaintenance::quendalProgress(d.updatePolls)));
        if (d.updatePolls < 60)
            sendPrepared(b.downloadInterview);
        else
            d.updateState = 3; // the update did not finish in time
    }
    // Not an else branch: the 3 set above when the polls run out must reach the failure case
    // below.
    if (d.updateState == 2) {
        sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, 100));
        setRuntimeInfo(tr("Firmware update complete"));
        b.done = true;
    } else if (d.updateState != 1) {
        b.failed = true;
        b.done = true;
    }
}

} // namespace TorkNodeStates
