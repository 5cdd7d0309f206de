/*
 * Takes start and stop requests from the master side, finds the script text and runs it through
 * the Python bridge. Root checks a start and leaves script, run lock and error text in the data
 * shared by its substates; Running uses up the lock, Error the error text. The whole script runs
 * inside one call of Running's cycle, so only Idle and Error serve the master queue from here,
 * while the run object polls it during a script. A handler that asks for a transition must stop
 * taking messages, because the next one belongs to the new state.
 */
#include "scripting/automationstates.h"

#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "project/files/filehelpers.h"
#include "project/model/projectmigration.h"
#include "scripting/automationkeys.h"
#include "scripting/scriptfiles.h"
#include "scripting/torkmodautomation.h"

namespace Automation {

namespace {
const QString kAppend = QStringLiteral("append:");
// A run that ended in a script error: far up the error band, where the
// panel and the masters waiting for the run look for it.
constexpr int ScriptErrorStatus = RuntimeStatus::Error + 8000;
} // namespace

// --- Root -------------------------------------------------------------------------

void Root::init()
{
    setState<Idle>();
}

TorkModAutomation *Root::automation()
{
    return static_cast<TorkModAutomation *>(module());
}

void Root::drainSlavesToSniffer()
{
    TorkModule *m = module();
    TorkModuleWorker *w = worker();
    if (!m || !w)
        return;
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg))
        reportToSniffer(*w, msg);
}

// Requests behind a start or stop stay queued when the loop breaks. After an accepted start they
// are left for the run to poll; after a refused one Error's entry drops them.
void Root::serveMasterSide()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (!handleControlRequest(msg))
            break;
    }
}

// The text is a command number, optionally followed by a comma and an argument: "1, append:go()"
// gives command 1 and argument "append:go()". Only the first comma splits, so script text may hold
// more of them. Text that is empty or no number reads as 0 and therefore counts as a stop. Other
// commands are dropped without an answer.
bool Root::handleControlRequest(TorkMessage &msg)
{
    // Tested before the status check, so it is passed on whatever its status. The slaves get a new
    // request carrying only the data, and the master gets no answer from here.
    if (msg.type == TM_SNIFFER_SET) {
        TorkMessage pass(TM_SNIFFER_SET, TS_REQUEST, msg.data);
        sendToSlaves(pass);
        return true;
    }
    if (msg.status != TS_REQUEST || (msg.type != TM_SCRIPT_CONTROL && msg.type != TM_STOP))
        return true;
    const QString text = msg.text().trimmed();
    const int comma = text.indexOf(QLatin1Char(','));
    const int command = (comma < 0 ? text : text.left(comma)).toInt(nullptr, 10);
    const QString argument = comma < 0 ? QString() : text.mid(comma + 1).trimmed();
    if (msg.type == TM_STOP || command == 0) {
        setState<Idle>();
        msg.status = TS_ANSWER;
        sendToMaster(msg);
        return false;
    }
    if (command == 1) {
        start(msg, argument);
        return false;
    }
    return true;
}

void Root::start(TorkMessage &msg, const QString &argument)
{
    setRuntimeStatus(RuntimeStatus::Busy);
    setRuntimeInfo(tr("Starting Script"));
    AutomationData &d = data();
    // Must be cleared on each start, because findScript sets it only when the argument names a
    // file.
    d.foreignScriptFile = false;
    const QString script = findScript(argument);
    if (script.isEmpty()) {
        msg.status = TS_FAIL;
        sendToMaster(msg);
        // The text has to be in the shared data before the transition: Error's entry shows it and
        // then clears it.
        d.errorText = tr("Empty script or could not load script");
        setState<Error>();
        return;
    }
    // The interpreter is one per process: a start is refused at once while
    // another module's script runs, never queued behind it.
    d.runLock = PythonBridge::RunLock::tryAcquire();
    if (!d.runLock) {
        msg.status = TS_FAIL;
        sendToMaster(msg);
        d.errorText = PythonBridge::busyText();
        setState<Error>();
        return;
    }
    // Answered before the transition, since Running's cycle does not return until the script has
    // ended. The answer means accepted, not finished.
    msg.status = TS_ANSWER;
    sendToMaster(msg);
    d.script = script;
    setState<Running>();
}

// An empty or "append:" argument selects the stored script, or the configured file when none is
// stored. An argument that names a file runs that file, and anything else is script text that also
// replaces the configured file. The caller treats an empty result as a failed start.
QString Root::findScript(const QString &argument)
{
    AutomationData &d = data();
    const QString scriptFile = property(AutomationKeys::ScriptFileName);
    QString script;
    if (argument.isEmpty() || argument.startsWith(kAppend)) {
        script = property(AutomationKeys::Script);
        if (script.isEmpty() && !scriptFile.isEmpty()) {
            QString path = scriptFile;
            makeAbsoluteInCurrentDir(path);
            readScriptFile(path, script);
        }
        // With the stored script "a = 1", the argument "append:go()" gives "a = 1", a line break,
        // "go()" and a final line break. With no base script the addition is ignored and the start
        // fails.
        if (!script.isEmpty() && argument.startsWith(kAppend))
            script += QLatin1Char('\n') + argument.mid(argument.indexOf(QLatin1Char(':')) + 1) + QLatin1Char('\n');
    } else if (namesScriptFile(argument)) {
        // A named file runs as it is, whatever its suffix: its name is
        // never taken for script text, so no file is overwritten with it.
        QString path = argument;
        makeAbsoluteInCurrentDir(path);
        if (readScriptFile(path, script))
            d.foreignScriptFile = fileNameOf(argument) != fileNameOf(scriptFile);
    } else {
        script = argument;
        if (!scriptFile.isEmpty()) {
            QString path = scriptFile;
            makeAbsoluteInCurrentDir(path);
            // The text replaces the file only after its old bytes are kept.
            if (!backUpScriptFile(path) || !writeScriptFile(path, script))
                script.clear();
        }
    }
    return script;
}

// --- Idle -------------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
}

void Idle::cycle()
{
    drainSlavesToSniffer();
    serveMasterSide();
}

// --- Running ----------------------------------------------------------------------

void Running::entry()
{
    setRuntimeStatus(RuntimeStatus::Running);
    setRuntimeInfo(tr("Script Started"));
    RunningBox &b = box();
    // The run keeps a pointer to the bridge in the same box. The bridge is declared first there,
    // so it is destroyed after the run.
    b.run = std::make_unique<AutomationScriptRun>(worker(), automation(), &b.bridge);
    b.run->logHistory = property(AutomationKeys::LogHistory).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (TorkModAutomation *m = automation()) {
        m->setCurrentRun(b.run.get());
        b.bridge.setInterruptCheck([m] { return m->isShuttingDown(); });
    }
}

void Running::cycle()
{
    RunningBox &b = box();
    AutomationData &d = data();
    TorkModAutomation *m = automation();
    QString script = migrateScriptImports(d.script);
    script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The watch has to be running before runScript, which blocks this thread until the script
    // ends.
    b.run->startStopWatch();
    const bool ok =
        b.bridge.runScript(script, currentDirPath(), PythonBridge::CaptureCatcher, PythonBridge::CaptureLive,
                           QStringLiteral("Torkwin"), AutomationScriptRun::methodTable(), m, std::move(d.runLock));
    b.run->endStopWatch();
    const QString errorText = b.bridge.errorText();
    if (!errorText.isEmpty()) {
        const int line = d.foreignScriptFile ? 0 : b.bridge.errorLine;
        b.run->sendScriptMessage(QString::number(line) + QLatin1Char(',') + AutomationText::stdErrPrefix() + errorText);
    }
    // A script can catch the stop and still end normally, so success alone does not mean "ended":
    // ok with a stop asked for is reported as stopped. A failed run also counts as stopped if the
    // stop text is in its error or the module is shutting down; only the remaining failures go to
    // Error.
    if (ok && !b.run->stopAsked()) {
        // The run is over: the status must not go on saying it started.
        setRuntimeInfo(tr("Script Ended"));
        setState<Idle>();
    } else if (ok || b.run->stopAsked() || errorText.contains(AutomationText::stoppedByUser())
               || (m && m->isShuttingDown())) {
        setRuntimeInfo(AutomationText::stoppedByUser());
        setState<Idle>();
    } else {
        d.errorText = tr("Python Runtime Error");
        setState<Error>();
    }
}

// The module must lose its pointer to the run before the box is destroyed. Ending the watch and
// releasing the lock are repeated here for an exit that did not pass through the end of the cycle.
void Running::exit()
{
    RunningBox &b = box();
    if (b.run) {
        b.run->endStopWatch();
        b.run->stopRequested = true;
        if (TorkModWorkerWithMacho *w = worker())
            w->setProperty(AutomationKeys::LogHistory, b.run->logHistory.join(QLatin1Char('\n')), true);
    }
    if (TorkModAutomation *m = automation())
        m->setCurrentRun(nullptr);
    data().runLock.reset();
}

// --- Error ------------------------------------------------------------------------

void Error::entry()
{
    // Whatever was queued before the failure is discarded unanswered, so an old request cannot
    // start or stop anything from this state.
    if (TorkModule *m = module()) {
        m->clearIn(TorkModule::MasterSide);
        m->clearIn(TorkModule::SlaveSide);
    }
    setRuntimeStatus(ScriptErrorStatus);
    AutomationData &d = data();
    setRuntimeInfo(d.errorText.isEmpty() ? tr("Script Error") : d.errorText);
    d.errorText.clear();
}

void Error::cycle()
{
    // Slave messages are dropped here, not reported to the sniffer as in Idle. The master side is
    // still served, so a new start or a stop leads out of this state.
    if (TorkModule *m = module())
        m->clearIn(TorkModule::SlaveSide);
    serveMasterSide();
}

} // namespace Automation
