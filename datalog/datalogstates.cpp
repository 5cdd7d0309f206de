/*
 * Drives the data logger's worker as a tree of states that take messages from the module's master
 * and slave sides once per cycle. Sample lines, whether they arrive live from the slaves or in
 * batches from a recording, go through handleSample() into the trigger capture. The capture hands
 * samples on through a callback to storeSample(), which fills the shared objects and, while
 * recording, the file. The ids, configurations, recorder and capture live in the root data and so
 * outlast a change of mode. Root::entry() must have made the capture before any state shows its
 * runtime info, since that also sets up the triggers.
 */
#include "datalog/datalogstates.h"

#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "datalog/datalogkeys.h"
#include "datalog/dataloglog.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkmoddatalog.h"

#include <QDebug>
#include <QStringList>

#include <atomic>

namespace DataLogStates {

namespace {

// These values are the first field of a TM_DAQ_CONTROL text. 0 must stay unused:
// daqControlSubcommand() returns it for "no command".
enum SubCommand { StartRecording = 1, StopRecording = 2, ClearObjects = 3, LoadFile = 4, SwitchMode = 5 };

QStringList linesOf(const QString &text)
{
    // Skipping empty parts keeps the "\n" that ends the last line from giving an extra empty one:
    // "a\nb\n" gives two lines.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Atomic, so that it can be set from another thread while checkSilentObjects() reads it in the
// worker.
std::atomic<int> silentGraceMs{kSilentGraceMs};
} // namespace

void setSilentGraceForTests(int ms)
{
    silentGraceMs = ms > 0 ? ms : kSilentGraceMs;
}

int daqControlSubcommand(const TorkMessage &msg)
{
    if (msg.type != TM_DAQ_CONTROL)
        return 0;
    return msg.data.toString().section(QLatin1Char(','), 0, 0).toInt(nullptr, 10);
}

QString daqControlArgs(const TorkMessage &msg)
{
    if (msg.type != TM_DAQ_CONTROL)
        return QString();
    // Everything after the first comma is kept, so a path may hold commas itself: "4,/tmp/a,b.csv"
    // gives "/tmp/a,b.csv". A text without a comma gives an empty string.
    return msg.data.toString().section(QLatin1Char(','), 1);
}

// --- Root -------------------------------------------------------------------------

void Root::entry()
{
    // handleSample() is the way into the capture and this callback the way out. The callback holds
    // this state's address, so it must not be called once Root is gone.
    root().capture = std::make_unique<DataLogTriggerCapture>(
        [this](const QString &name, const DataLogSample &sample) { return storeSample(name, sample); });
}

void Root::cycle()
{
    // Root is no state to rest in: its first cycle goes to LiveMode, whose init() goes on to
    // LiveIdle.
    setState<LiveMode>();
}

DataLogRootData &Root::root()
{
    return box();
}

TorkModDataLog *Root::dataLog()
{
    // The cast is unchecked, so these states may run only in the worker of a TorkModDataLog.
    return static_cast<TorkModDataLog *>(module());
}

void Root::updateTriggersAndInfo(const QString &base)
{
    DataLogRootData &r = root();
    // Configured before the info text is built, because triggerArmed is read for it below.
    r.capture->configure(property(DataLogKeys::TriggerConfig), property(DataLogKeys::TriggerState),
                         property(DataLogKeys::PreTriggerTimeMsec), property(DataLogKeys::PostTriggerTimeMsec));
    // The base may be the info shown now (see runtimeInfoBase()), which can already end in a
    // silent note. It is cut off here so that it is not added twice: "Live Mode - no samples from
    // X (no answer)" becomes "Live Mode". The search text must match the wording built in
    // checkSilentObjects().
    QString first = base;
    const int note = first.indexOf(QLatin1String(" - no samples from "));
    if (note >= 0)
        first.truncate(note);
    QString info = dataLogInfoText(first, r.capture->triggerArmed && !r.fileMode, r.recorder.isRecording());
    if (!r.silentNote.isEmpty() && !r.fileMode)
        info += QStringLiteral(" - ") + r.silentNote;
    setRuntimeInfo(info);
}

void Root::handleSample(const QString &name, const DataLogSample &sample)
{
    root().capture->handleSample(name, sample);
}

bool Root::storeSample(const QString &name, const DataLogSample &sample)
{
    DataLogRootData &r = root();
    // 0 stands for "no object yet", so the first sample of a name creates and registers its
    // object. Whether that object keeps all its samples is settled here by the loading flag and
    // does not change for objects that exist already.
    int id = r.sharedIds.value(name, 0);
    if (id == 0) {
        auto *object = new DataLogObject(r.loading);
        object->name = name;
        id = registerObj(object, dataLog());
        r.sharedIds.insert(name, id);
    }
    {
        // The inner block ends the claim before the recorder is called, so the object is not held
        // during a file write. When the claim fails, the sample reaches neither the object nor the
        // file.
        SampleObjectClaim claim(id, kClaimTimeoutMs);
        if (!claim)
            return false;
        claim->addSample(sample);
    }
    // writeLogLine() is also false for reasons other than a failed write, hence the hasFailed()
    // test. The current info serves as base text because this method does not know which state the
    // sample came from.
    if (r.recorder.isRecording() && !r.recorder.writeLogLine(name, sample) && r.recorder.hasFailed())
        checkRecorder(runtimeInfoBase());
    return true;
}

void Root::clearAllData()
{
    DataLogRootData &r = root();
    // Objects and ids must go together: an id left in the map would make storeSample() claim a
    // deleted object instead of creating a new one. The sampling configurations are kept.
    deleteObjs(dataLog());
    r.sharedIds.clear();
    r.capture->clear();
}

void Root::clearObjects(const QString &ids)
{
    DataLogRootData &r = root();
    const QStringList names = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const auto it = r.sharedIds.constFind(name);
        if (it == r.sharedIds.constEnd())
            continue;
        // An object that cannot be claimed in time is skipped whole, capture included, so that
        // both keep matching data. A cleared object stays registered under its id.
        SampleObjectClaim claim(it.value(), kClaimTimeoutMs);
        if (!claim)
            continue;
        claim->clear();
        r.capture->forget(name);
    }
}

void Root::sendSharedIdsList()
{
    sendToMaster(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, sharedIdsListText(root().sharedIds)), true);
}

void Root::sendDaqControl(int state, const QString &text, const TorkMessage *request)
{
    TorkMessage msg(TM_DAQ_CONTROL, state, text);
    // With the request's id the master can match the answer to its request; messages sent unasked
    // go without one.
    if (request)
        msg.id = request->id;
    sendToMaster(msg, true);
}

QString Root::runtimeInfoBase()
{
    TorkModWorkerWithMacho *w = worker();
    return w ? w->runtimeInfo() : QString();
}

void Root::handleRecordingControl(const TorkMessage &msg, const QString &infoBase)
{
    switch (daqControlSubcommand(msg)) {
    case StartRecording:
        startRecording(msg, infoBase);
        break;
    case StopRecording:
        stopRecording(infoBase);
        break;
    case ClearObjects:
        clearObjects(daqControlArgs(msg));
        break;
    // Other sub-commands are ignored here. A running logger therefore takes neither a load nor a
    // mode switch; it must be stopped first, as LiveIdle handles the switch itself.
    default:
        break;
    }
}

void Root::startRecording(const TorkMessage &request, const QString &infoBase)
{
    DataLogRecorder &rec = root().recorder;
    if (rec.startRecording(daqControlArgs(request))) {
        sendDaqControl(TS_ANSWER, QStringLiteral("1"), &request);
    } else {
        // Nothing would be recorded: say so instead of showing "(Recording)".
        rec.stopRecording();
        // The prefix names the sub-command that failed, so the master receives "1,<reason>" under
        // the id of its request.
        reportRecordingFailure(QStringLiteral("1,"), &request);
    }
    updateTriggersAndInfo(infoBase);
}

void Root::stopRecording(const QString &infoBase)
{
    DataLogRecorder &rec = root().recorder;
    // Read before the stop, which closes the file. If no file was open, the failure was already
    // reported when it happened, and a second TS_FAIL would be wrong. A successful stop sends no
    // answer; only the runtime info changes.
    const bool wasOpen = rec.isOpen();
    if (!rec.stopRecording() && wasOpen)
        reportRecordingFailure(QStringLiteral("2,"));
    updateTriggersAndInfo(infoBase);
}

void Root::checkRecorder(const QString &infoBase)
{
    DataLogRecorder &rec = root().recorder;
    if (!rec.isRecording())
        return;
    // This also writes a batch that has come due, so the call is needed in cycles that bring no
    // sample.
    if (rec.isOpen() && rec.flushIfDue())
        return;
    // The file is closed by the failed write; the rest would be lost unseen.
    reportRecordingFailure(QStringLiteral("1,"));
    // Clearing the recording flag makes later calls return at the top, which limits the failure to
    // one TS_FAIL.
    rec.stopRecording();
    updateTriggersAndInfo(infoBase);
}

void Root::reportRecordingFailure(const QString &prefix, const TorkMessage *request)
{
    sendDaqControl(TS_FAIL, prefix + root().recorder.errorString(), request);
}

// --- LiveMode ---------------------------------------------------------------------

void LiveMode::entry()
{
    // Set before LiveIdle::entry() builds the runtime info, which depends on it.
    root().fileMode = false;
}

void LiveMode::init()
{
    // init() runs on a switch to LiveMode but not on moves between LiveIdle and LiveRunning.
    // Samples thus survive a stop and a new start, while those of a loaded recording are dropped
    // here.
    clearAllData();
    live().summaryTimer.start();
    root().capture->disarm();
    setState<LiveIdle>();
}

void LiveMode::exit()
{
    DataLogRootData &r = root();
    r.capture->disarm();
    // Leaving live mode ends a recording still in progress. A failure of the last write goes to
    // the master, or just to the log when the module is shutting down.
    const bool wasOpen = r.recorder.isOpen();
    if (!r.recorder.stopRecording() && wasOpen) {
        TorkModule *m = module();
        if (m && m->isShuttingDown())
            qCWarning(lcDatalog).noquote()
                << QStringLiteral("TorkModDataLog %1: %2").arg(m->name(), r.recorder.errorString());
        else
            reportRecordingFailure(QStringLiteral("2,"));
    }
}

DataLogLiveData &LiveMode::live()
{
    return box();
}

// --- LiveIdle ---------------------------------------------------------------------

void LiveIdle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
    updateTriggersAndInfo(tr("Idle"));
}

void LiveIdle::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    // Slave messages that arrive while idle are thrown away, so that late data of the last run is
    // not stored at the next start.
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type == TM_START && msg.status == TS_REQUEST) {
            setState<LiveRunning>();
            // Leaving the loop keeps the remaining messages queued for LiveRunning.
            break;
        }
        if (msg.type == TM_DAQ_CONFIG && msg.status == TS_REQUEST) {
            // While idle a configuration is only echoed as its own answer. It is not kept, so the
            // next start does not send it to the slaves.
            TorkMessage answer = msg;
            answer.status = TS_ANSWER;
            sendToMaster(answer, true);
        } else if (msg.type == TM_DAQ_CONTROL) {
            if (daqControlSubcommand(msg) == SwitchMode) {
                if (daqControlArgs(msg) == QLatin1String("1")) {
                    setState<FileMode>();
                    break;
                }
            } else {
                handleRecordingControl(msg, tr("Idle"));
            }
        } else if (msg.type == TM_SETPROPERTY) {
            updateTriggersAndInfo(tr("Idle"));
        }
    }
    // A recording can be started while idle and stays open across start and stop, so its last
    // batch must be written from here too.
    checkRecorder(tr("Idle"));
}

// --- LiveRunning ------------------------------------------------------------------

void LiveRunning::entry()
{
    // checkSilentObjects() changes this to Busy + 100 while an object is silent, and back.
    setRuntimeStatus(RuntimeStatus::Running + 100);
    updateTriggersAndInfo(tr("Live Mode"));
    sendToSlaves(TorkMessage(TM_COMM_OPEN, TS_REQUEST, QString()), true);
    const QString config = live().daqConfigText;
    if (!config.isEmpty())
        sendToSlaves(TorkMessage(TM_DAQ_CONFIG, TS_REQUEST, config), true);
}

void LiveRunning::cycle()
{
    if (!module())
        return;
    // After a stop the slave messages stay queued, and LiveIdle clears them.
    if (!takeMasterMessages())
        takeSlaveMessages();
    checkRecorder(tr("Live Mode"));
    DataLogLiveData &l = live();
    if (l.summaryTimer.elapsed() > kSummaryPeriodMs) {
        // Restarting from now means that a late cycle shifts the following summaries instead of
        // causing two in quick succession.
        l.summaryTimer.restart();
        sendSummary();
        checkSilentObjects();
    }
}

bool LiveRunning::takeMasterMessages()
{
    TorkModule *m = module();
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status != TS_REQUEST) {
            if (msg.type == TM_SETPROPERTY)
                updateTriggersAndInfo(tr("Live Mode"));
            continue;
        }
        if (msg.type == TM_STOP) {
            sendToSlaves(TorkMessage(TM_DAQ_CONFIG, TS_CANCEL, QString()), true);
            root().capture->closeWindow();
            setState<LiveIdle>();
            return true;
        }
        if (msg.type == TM_DAQ_CONFIG) {
            // Kept so that LiveRunning::entry() can send it again after a stop and start.
            live().daqConfigText = msg.data.toString();
            // Addressed to the logger (by a script or a remote peer): the
            // gateway below would take it for another module's and drop it.
            msg.setTarget(QString());
            sendToSlaves(msg, true);
        } else if (msg.type == TM_DAQ_CONTROL) {
            handleRecordingControl(msg, tr("Live Mode"));
        }
    }
    return false;
}

void LiveRunning::takeSlaveMessages()
{
    TorkModule *m = module();
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type == TM_DAQ_CONFIG && msg.status == TS_ANSWER)
            takeConfigAnswer(msg);
        else if (msg.type == TM_DAQ_DATA && (msg.status == TS_INFO || msg.status == TS_ANSWER))
            takeData(msg);
        else if (msg.type == TM_DAQ_DATA && msg.status == TS_FAIL)
            takeProblems(msg);
    }
}

void LiveRunning::takeProblems(const TorkMessage &msg)
{
    DataLogRootData &r = root();
    DataLogLiveData &l = live();
    for (const QString &line : linesOf(msg.data.toString())) {
        // The first comma ends the id: "001.6077h.00h,abort 06020000h" gives the object and its
        // reason. Lines without a comma (-1) or with an empty id (0) are skipped.
        const int comma = line.indexOf(QLatin1Char(','));
        if (comma <= 0)
            continue;
        const QString id = line.left(comma);
        const auto it = r.samplingConfigs.constFind(id);
        if (it == r.samplingConfigs.constEnd() || it->mode == SamplingConfig::Off)
            continue;
        // Bounded: the reason comes from the bus side.
        l.silentReasons.insert(id, line.mid(comma + 1, 80));
    }
}

void LiveRunning::checkSilentObjects()
{
    DataLogRootData &r = root();
    DataLogLiveData &l = live();
    QStringList silent;
    // Before the first configuration answer the clock is not running; 0 then keeps any object from
    // counting as late.
    const qint64 now = l.configTimer.isValid() ? l.configTimer.elapsed() : 0;
    for (auto it = r.samplingConfigs.constBegin(); it != r.samplingConfigs.constEnd(); ++it) {
        const SamplingConfig &c = it.value();
        // Only objects the slave said it samples.
        if (c.mode == SamplingConfig::Off || !c.hasFlag || !c.shared)
            continue;
        // A reason from the slave names the object at once, without waiting for the grace.
        const QString reason = l.silentReasons.value(it.key());
        if (!reason.isEmpty()) {
            silent << it.key() + QStringLiteral(" (") + reason + QLatin1Char(')');
            continue;
        }
        // PDOs may come only on change: they are judged by reasons alone.
        if (c.mode != SamplingConfig::Software)
            continue;
        // An object without a sample so far counts from the configuration answer, time 0 on this
        // clock. With a grace of 10000 ms, a rate of 100 ms is late after 10 s (3 * 100 is less),
        // a rate of 5000 ms after 15 s.
        const qint64 last = l.lastSampleMs.value(it.key(), 0);
        if (now - last > qMax<qint64>(silentGraceMs.load(), 3 * qint64(c.rateMs)))
            silent << it.key() + QStringLiteral(" (no answer)");
    }
    const QString note =
        silent.isEmpty() ? QString() : QStringLiteral("no samples from ") + silent.join(QStringLiteral(", "));
    // Status and info are touched only when the note changes, not at every check.
    if (note == r.silentNote)
        return;
    r.silentNote = note;
    setRuntimeStatus(note.isEmpty() ? RuntimeStatus::Running + 100 : RuntimeStatus::Busy + 100);
    updateTriggersAndInfo(tr("Live Mode"));
}

void LiveRunning::exit()
{
    // Cleared before LiveIdle::entry() builds its info, which would otherwise still show the note.
    root().silentNote.clear();
    live().lastSampleMs.clear();
    live().silentReasons.clear();
}

void LiveRunning::takeConfigAnswer(const TorkMessage &msg)
{
    DataLogRootData &r = root();
    const QString text = msg.data.toString();
    QString answer;
    if (text.isEmpty()) {
        // The slave samples nothing: later lines of these objects are stale.
        for (auto it = r.samplingConfigs.begin(); it != r.samplingConfigs.end(); ++it)
            it.value().setSamplingMode(SamplingConfig::Off);
    } else {
        bool created = false;
        for (const QString &line : linesOf(text)) {
            const SamplingConfig config(line);
            // An object that already exists is left alone, so a repeated configuration does not
            // lose its samples.
            if (config.shared && !r.sharedIds.contains(config.objectId)) {
                auto *object = new DataLogObject(false);
                object->name = config.objectId;
                r.sharedIds.insert(config.objectId, registerObj(object, dataLog()));
                created = true;
            }
            // Replaces the entry of this object only: objects the answer does not name keep their
            // former configuration.
            r.samplingConfigs.insert(config.objectId, config);
            answer += config.toText() + QLatin1Char('\n');
        }
        if (created)
            sendSharedIdsList();
    }
    // A new configuration: every object gets its full grace again.
    DataLogLiveData &l = live();
    // The clock and the sample times must be reset together. An old time of 60000 against a new
    // clock at 1000 would give -59000, and a silent object would go unnoticed for over a minute.
    l.configTimer.start();
    l.lastSampleMs.clear();
    l.silentReasons.clear();
    // Copying the message keeps its id and status; only the text is replaced by the rewritten
    // lines.
    TorkMessage reply = msg;
    reply.data = answer;
    sendToMaster(reply, true);
}

void LiveRunning::takeData(const TorkMessage &msg)
{
    DataLogRootData &r = root();
    for (const QString &line : linesOf(msg.data.toString())) {
        const QString name = DataLogSample::nameOfCsvLine(line);
        const auto it = r.samplingConfigs.constFind(name);
        if (it == r.samplingConfigs.constEnd() || it->mode == SamplingConfig::Off)
            continue;
        DataLogLiveData &l = live();
        // This is the arrival time on the logger's own clock, not the time stamp in the line, so a
        // slave with a wrong clock does not look silent.
        l.lastSampleMs.insert(name, l.configTimer.isValid() ? l.configTimer.elapsed() : 0);
        l.silentReasons.remove(name);
        handleSample(name, DataLogSample::fromCsvLine(line));
    }
}

void LiveRunning::sendSummary()
{
    DataLogRootData &r = root();
    QString summary;
    for (auto it = r.sharedIds.constBegin(); it != r.sharedIds.constEnd(); ++it) {
        const auto config = r.samplingConfigs.constFind(it.key());
        if (config == r.samplingConfigs.constEnd() || config->mode == SamplingConfig::Off)
            continue;
        // An object that is busy now is left out of this summary and gets its next chance a period
        // later.
        SampleObjectClaim claim(it.value(), kSummaryClaimTimeoutMs);
        if (!claim)
            continue;
        const DataLogSample last = claim->lastSample();
        if (last.valid)
            summary += it.key() + QLatin1Char(',') + last.timeText() + QLatin1Char(',')
                + QString::number(double(last.value), 'f', 3) + QLatin1Char('\n');
    }
    sendSharedIdsList();
    // Sent in each period even when no object has a value, in which case the text is empty.
    sendToMaster(TorkMessage(TM_DAQ_DATA, TS_INFO, summary), true);
}

// --- FileMode ---------------------------------------------------------------------

void FileMode::entry()
{
    root().fileMode = true;
}

void FileMode::init()
{
    // The live samples are not cleared here. That is left to the callback Loading::entry() gives
    // to begin(), or to LiveMode::init() on the way back.
    DataLogFileData &f = file();
    f.logFileName.clear();
    f.errorText.clear();
    setState<NotLoaded>();
}

DataLogFileData &FileMode::file()
{
    return box();
}

void FileMode::restingCycle(Resting kind)
{
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status != TS_REQUEST) {
            if (msg.type != TM_SETPROPERTY)
                continue;
            // FileModeError has no branch here: a property notice leaves its error text standing.
            if (kind == RestNotLoaded) {
                updateTriggersAndInfo(tr("No recording loaded"));
            } else if (kind == RestLoaded) {
                // A trigger change alters what a load keeps.
                updateTriggersAndInfo(tr("Log file loaded"));
                // This is a substate of Loaded, so Loaded is not entered again and its answer to
                // the load request is not sent twice.
                setState<LoadedTriggersModified>();
                return;
            } else if (kind == RestModified) {
                updateTriggersAndInfo(tr("Triggers config. changed - please reload file"));
            }
            continue;
        }
        if (msg.type == TM_DAQ_CONFIG) {
            TorkMessage answer = msg;
            answer.status = TS_ANSWER;
            sendToMaster(answer, true);
        } else if (msg.type == TM_DAQ_SHARED_IDS_LIST) {
            sendSharedIdsList();
        } else if (daqControlSubcommand(msg) == LoadFile) {
            file().logFileName = daqControlArgs(msg);
            // The answer is sent later, from Loaded or FileModeError, so the request must be kept
            // for its id.
            file().loadRequest = msg;
            setState<Loading>();
            // Messages behind the request stay queued, so a cancel sent right after it is still
            // found by Loading::cycle().
            return;
        } else if (daqControlSubcommand(msg) == SwitchMode && daqControlArgs(msg) == QLatin1String("0")) {
            setState<LiveMode>();
            return;
        }
    }
}

// --- NotLoaded --------------------------------------------------------------------

void NotLoaded::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy + 201);
    updateTriggersAndInfo(tr("No recording loaded"));
}

// --- Loading ----------------------------------------------------------------------

void Loading::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy + 202);
    updateTriggersAndInfo(tr("Loading Log File..."));
    DataLogFileData &f = file();
    DataLogLoadData &load = box();
    load.begin(f.logFileName, [this] { clearAllData(); });
    // Also replaces the text of an earlier failed load, which would otherwise make the first
    // cycle() give up at once. An error found now is only noted here; cycle() turns it into
    // FileModeError.
    f.errorText = load.errorText;
    root().loading = true;
    // The first batch follows at once, not after the loop period.
    if (TorkModule *m = module())
        m->wakeup();
}

void Loading::exit()
{
    box().close();
    // Reset on every way out, whether the load ended, failed or was cancelled, so that objects
    // created later in live mode do not keep all their samples.
    root().loading = false;
}

void Loading::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        // Checked between batches, so a cancel waits for at most one of them. Other messages are
        // taken and dropped during a load. Samples read before the cancel stay in the shared
        // objects.
        if (daqControlSubcommand(msg) == LoadFile && msg.status == TS_CANCEL) {
            sendToMaster(msg, true);
            setState<NotLoaded>();
            return;
        }
    }
    DataLogFileData &f = file();
    DataLogLoadData &load = box();
    if (!f.errorText.isEmpty()) {
        setState<FileModeError>();
        return;
    }
    if (!load.isOpen()) {
        // Covers a file that is not open although no reason was given, so that the failure message
        // is never without a text.
        f.errorText = tr("Could not load the log file %1.").arg(f.logFileName);
        setState<FileModeError>();
        return;
    }
    // The lines take the same way as live samples, so the triggers apply to them too. The limit
    // per call keeps the worker responsive during a long file.
    const bool atEnd = load.readLines(
        kLoadBatchLines, [this](const QString &name, const DataLogSample &sample) { handleSample(name, sample); },
        [this](qint64 charsRead, qint64 fileSize, int percent) {
            sendDaqControl(TS_INFO, QStringLiteral("4,%1,%2,%3").arg(charsRead).arg(fileSize).arg(percent));
        });
    if (atEnd) {
        setState<Loaded>();
        return;
    }
    // The next batch follows at once, not after the loop period.
    m->wakeup();
}

// --- Loaded -----------------------------------------------------------------------

void Loaded::entry()
{
    setRuntimeStatus(RuntimeStatus::Running + 200);
    updateTriggersAndInfo(tr("Recording Loaded"));
    const DataLogFileData &f = file();
    sendDaqControl(TS_ANSWER, QStringLiteral("4,") + f.logFileName + QLatin1Char(',') + companionXmlPath(f.logFileName),
                   &f.loadRequest);
    // The load has replaced the shared objects, so the master needs their new ids.
    sendSharedIdsList();
}

void LoadedTriggersModified::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy + 203);
    updateTriggersAndInfo(tr("Triggers config. changed - please reload file"));
}

// --- FileModeError ----------------------------------------------------------------

void FileModeError::entry()
{
    setRuntimeStatus(RuntimeStatus::Error + 200);
    updateTriggersAndInfo(tr("Log Viewer Error"));
    const DataLogFileData &f = file();
    // Sent on entry and so once per failed load. The state then rests in restingCycle(), where a
    // new load request can be taken.
    sendDaqControl(TS_FAIL, QStringLiteral("4,") + f.errorText, &f.loadRequest);
}

} // namespace DataLogStates
