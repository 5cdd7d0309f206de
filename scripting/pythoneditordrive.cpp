// The drive mode of the script editor: build modes, compiling into an
// image (release or debug build), downloading it, starting, stopping,
// pausing and single-stepping the drive's script, and the drive's trace
// reports.
#include "canopen/drivekeys.h"
#include "scripting/torkcontentpythoneditor.h"

#include "project/files/filehelpers.h"
#include "scripting/pythonbridge.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>

// Tabs are looked up by widget for each removal because removing one shifts the indexes of those
// after it. The code below relies on the order that remains: compileScript selects tab 0 and the
// download and status actions select tab 1.
void TorkContentPythonEditor::setupDriveMode()
{
    m_menuGrid->addWidget(m_toolBar, 0, 0);
    for (QAction *a : {m_actionCompile, m_actionDownload, m_actionStartScript, m_actionStopScript, m_actionPauseScript,
                       m_actionStepScript, m_actionCheckStatus})
        m_toolBar->addAction(a);
    newShortcut(QKeySequence(Qt::Key_F7), [this] { actionDownloadTriggered(); });
    m_outputTabs->removeTab(m_outputTabs->indexOf(m_messagesTab));
    m_outputTabs->removeTab(m_outputTabs->indexOf(m_stdErr));
    m_outputTabs->removeTab(m_outputTabs->indexOf(m_stdOut));
    m_scriptTabs->removeTab(m_scriptTabs->indexOf(m_externalTab));

    // Nothing that changes the file or the image while a download is wanted.
    for (QAction *a : {m_actionNew, m_actionOpen, m_actionSaveAs, m_actionCompile, m_actionStartScript,
                       m_actionStopScript, m_actionCheckStatus})
        connect(m_actionDownload, &QAction::toggled, a, &QAction::setDisabled);
    // Single-stepping is possible only while the pause action is checked, so the step action
    // follows its toggled signal.
    connect(m_actionPauseScript, &QAction::toggled, m_actionStepScript, &QAction::setEnabled);

    m_buildModeBox = new QComboBox(m_toolbarFrame);
    m_buildModeBox->setObjectName(QStringLiteral("buildModeBox"));
    // The slot receives the item's index, not its data, so the order of the items must match the
    // trace modes 0, 1 and 2.
    m_buildModeBox->addItem(tr("Release"), 0);
    m_buildModeBox->addItem(tr("Debug"), 1);
    m_buildModeBox->addItem(tr("Dbg/SingleStep"), 2);
    auto *right = new QHBoxLayout;
    right->addStretch(1);
    right->addWidget(m_buildModeBox);
    m_menuGrid->addLayout(right, 0, 1);
    connect(m_buildModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TorkContentPythonEditor::setDriveDebugMode);
    // The first item added already made index 0 current, so this emits no change signal and
    // setDriveDebugMode does not run. The mode, the actions and the rebuild flag are therefore set
    // by hand below.
    m_buildModeBox->setCurrentIndex(0);
    m_preprocessor.setTraceMode(0);
    m_actionPauseScript->setChecked(false);
    m_actionPauseScript->setEnabled(false);
    m_actionStepScript->setEnabled(false);
    m_rebuildNeeded = false;
}

// Changing the mode only marks the build as stale. The next start, pause or step then downloads a
// new image before anything else.
void TorkContentPythonEditor::setDriveDebugMode(int newDebugMode)
{
    // Dropped even when the mode stays the same, so a command waiting for an earlier download is
    // not sent after this call.
    m_pendingDebugCommand = 0;
    if (newDebugMode == m_preprocessor.traceMode())
        return;
    m_preprocessor.setTraceMode(newDebugMode);
    m_rebuildNeeded = true;
    m_actionPauseScript->setEnabled(newDebugMode == 2);
    // Unchecking emits toggled only if the action was checked, so the step action is disabled
    // explicitly as well.
    if (newDebugMode != 2) {
        m_actionPauseScript->setChecked(false);
        m_actionStepScript->setEnabled(false);
    }
}

void TorkContentPythonEditor::on_actionCompile_triggered()
{
    showStatusText(QString());
    watchScriptFile(false);
    if (ensureSaved())
        compileScript(scriptFilePath());
    watchScriptFile(true);
}

// Builds the image and leaves its path in m_imagePath, empty on failure. A debug build compiles
// twice: first the plain script, so that its errors carry the script's own line numbers, then the
// instrumented copy, whose image replaces the path of the first. For drive.py the copy is
// drive.debug.py and its image drive.debug.pymbin.
bool TorkContentPythonEditor::compileScript(const QString &path)
{
    holdStatus(false);
    m_compiler->clear();
    m_outputTabs->setCurrentIndex(0);

    PythonBridge bridge;
    QString report = tr("Python '%1' DLL Loader: %2\n")
                         .arg(PythonBridge::libraryName(), bridge.isAvailable() ? tr("Success") : tr("Error"));
    QString library;
    QString error;
    bool ok = false;
    bool debugFileFailed = false;
    if (bridge.isAvailable()) {
        report += tr("PyMite image creator compiling %1\n").arg(path);
        ok = bridge.compileDriveScript(path, m_imagePath, library, error);
        report += tr("PyMite library used: %1\n").arg(library);
        if (ok && m_preprocessor.traceMode() > 0) {
            const QString debugFile =
                currentDirPath() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".debug.py");
            // The preprocessor rewrites this local copy; the text in the editor stays as the user
            // wrote it.
            QString text = scriptText();
            m_preprocessor.toDriveScript(text);
            if (saveScript(debugFile, false, text, false)) {
                report += tr("PyMite image creator compiling %1\n").arg(debugFile);
                ok = bridge.compileDriveScript(debugFile, m_imagePath, library, error);
                debugFileFailed = !ok;
                if (!ok)
                    report += tr("Failed to compile debug file: %1\n").arg(debugFile);
            } else {
                report += tr("Failed creating debug file: %1\n").arg(debugFile);
                ok = false;
            }
        }
        if (bridge.errorLine != 0) {
            // A line of the debug file maps back to the script; a line of the
            // script's own compile is the script's line already.
            const int line = debugFileFailed ? m_preprocessor.sourceLine(bridge.errorLine) : bridge.errorLine;
            selectLine(line);
        }
        if (!bridge.outputText().isEmpty())
            report += tr("Python output:\n%1\n").arg(bridge.outputText());
        if (!bridge.errorText().isEmpty())
            report += tr("\nPython error:\n%1\n").arg(bridge.errorText());
        if (!error.isEmpty())
            report += tr("\nImage creator error: %1\n").arg(error);
        if (!m_imagePath.isEmpty())
            report += tr("\nImage creator output file: %1\n").arg(m_imagePath);
    }
    // When the debug step fails, the path still names the plain image from the first compile.
    // Clearing it keeps that image from being taken for the result.
    if (!ok)
        m_imagePath.clear();
    if (report.endsWith(QLatin1Char('\n')))
        report.chop(1);
    appendText(m_compiler, report, false);
    appendText(m_compiler,
               ok ? tr("Python image file creator: OK") : tr("Python image file creator: ERROR (see details above)"),
               true);
    holdStatus(true);
    showStatusText(ok ? tr("Python Compile OK") : tr("Python Compile Error"));
    setState(ok ? RuntimeStatus::Running : RuntimeStatus::Error);
    return ok;
}

// Checked asks for a download, unchecked cancels it. Other methods also call this directly, with
// false to give up after a failed compile. setChecked emits toggled but not triggered, so
// unchecking here does not call this slot again.
void TorkContentPythonEditor::on_actionDownload_triggered(bool checked)
{
    if (!checked) {
        m_downloadAfterStop = false;
        m_actionDownload->setChecked(false);
        sendRequest(TM_DRIVE_STOP);
        return;
    }
    if (!ensureSaved()) {
        m_downloadAfterStop = false;
        m_actionDownload->setChecked(false);
        return;
    }
    // The download has to wait until the module is idle. The flag lets driveStateReaction start it
    // when that state is reported.
    if (m_moduleState != StateIdle) {
        sendRequest(TM_DRIVE_STOP);
        m_downloadAfterStop = true;
        return;
    }
    m_downloadAfterStop = false;
    startDownload();
}

void TorkContentPythonEditor::actionDownloadTriggered()
{
    // Triggering a checkable action flips it, so a second F7 while a download is wanted cancels
    // it.
    m_actionDownload->trigger();
}

void TorkContentPythonEditor::startDownload()
{
    if (!compileScript(scriptFilePath())) {
        on_actionDownload_triggered(false);
        return;
    }
    holdStatus(false);
    m_download->clear();
    appendText(m_download, tr("Downloading compiled script file: %1").arg(textAfterLastSlash(m_imagePath)), true);
    m_outputTabs->setCurrentIndex(1);
    // A release build always sends 0; both debug modes send the preprocessor's code scheme. The
    // property goes out before the download request.
    const int hostType = m_preprocessor.traceMode() == 0 ? 0 : m_preprocessor.codeScheme();
    sendRequest(TM_SETPROPERTY, DriveKeys::ScriptDebugHostType + QStringLiteral("=%1").arg(hostType));
    sendRequest(TM_DRIVE_DOWNLOAD_START, QStringLiteral("s,") + m_imagePath);
}

void TorkContentPythonEditor::on_actionStartScript_triggered()
{
    holdStatus(false);
    // After a change of build mode the start request is replaced by a download of the new build.
    if (m_rebuildNeeded) {
        on_actionDownload_triggered(true);
        m_rebuildNeeded = false;
        return;
    }
    // This emits toggled, which disables stepping, but not triggered, so no continue command goes
    // to the drive.
    m_actionPauseScript->setChecked(false);
    sendRequest(TM_SCRIPT_CONTROL, 1);
}

void TorkContentPythonEditor::on_actionStopScript_triggered()
{
    sendRequest(TM_SCRIPT_CONTROL, 0);
}

void TorkContentPythonEditor::on_actionCheckStatus_triggered()
{
    m_outputTabs->setCurrentIndex(1);
    sendRequest(TM_SCRIPT_CONTROL, -1);
}

void TorkContentPythonEditor::on_actionPauseScript_triggered(bool checked)
{
    if (m_preprocessor.traceMode() != 2)
        return;
    // Command 1 pauses, 2 continues and 3, sent by the step action, runs a single step.
    sendDebugCommand(checked ? 1 : 2);
}

void TorkContentPythonEditor::on_actionStepScript_triggered()
{
    sendDebugCommand(3);
}

// Command 0 means "send whatever is waiting"; with nothing waiting, nothing is sent.
void TorkContentPythonEditor::sendDebugCommand(int command)
{
    if (command == 0) {
        command = m_pendingDebugCommand;
        m_pendingDebugCommand = 0;
    } else if (m_rebuildNeeded) {
        // The drive still runs the old build: the new one goes first.
        on_actionDownload_triggered(true);
        m_rebuildNeeded = false;
        // Only one command is kept, the latest. A step on a stale build stores 3 here, and the
        // sendDebugCommand(0) call at the end of the download sends it.
        m_pendingDebugCommand = command;
        return;
    }
    if (command != 0)
        sendRequest(TM_OBJLIST_WRITE, DriveScriptPreprocessor::debugCommandList(command));
}

// Compares the new state with m_moduleState, so it must run before that member is updated.
void TorkContentPythonEditor::driveStateReaction(int newState)
{
    const int old = m_moduleState;
    // Unchecking also enables the actions that setupDriveMode tied to the download action.
    if (old == StateDownloading)
        m_actionDownload->setChecked(false);
    if (newState == StateIdle) {
        if (m_downloadAfterStop) {
            m_downloadAfterStop = false;
            startDownload();
        }
        if (old == StateDownloading) {
            on_actionCheckStatus_triggered();
            sendDebugCommand(0);
        }
    } else if (newState != StateDownloading && old == StateDownloading) {
        // A download may end in a state other than idle; the status query and the waiting command
        // follow in that case too.
        on_actionCheckStatus_triggered();
        sendDebugCommand(0);
    }
}
