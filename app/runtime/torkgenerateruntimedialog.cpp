/*
 * Builds a self-extracting runtime executable from the program folder, a chosen resource file and
 * the current project. Both ways in, the Generate button and generateNonInteractive(), run
 * validate() first and then generate(), which copies, saves, packs and joins the parts in a
 * temporary run folder. validate() may create the target as a probe and remembers that in
 * m_createdTarget, so dropFailedTarget() can take it away after a failure. The work runs in the
 * GUI thread and showProgress() lets events through, so the button states also guard against
 * closing or restarting meanwhile.
 */
#include "app/runtime/torkgenerateruntimedialog.h"

#include "app/prompt/torkprompt.h"
#include "app/runtime/runtimecopy.h"
#include "app/runtime/runtimepaths.h"
#include "project/config/configvariables.h"
#include "project/config/workingfolder.h"
#include "project/files/archiver.h"
#include "project/files/filehelpers.h"
#include "project/workfolders.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryFile>
#include <QTextStream>
#include <QToolButton>

namespace {

// Names with a leading slash are appended straight to the copy folder's path; the others need a
// separator or are passed on as they are.
const char *const kUserResource = "Torkwin.user.rcc";
const char *const kRuntimeTemplate = "runtime.torktpl";
const char *const kArchiveName = "/compressedRuntime.tmp";
const char *const kConfigTemplate = ":torkwin_runtime_sfxconfig.txt";
const char *const kConfigName = "/sfxConfig.tmp";
const char *const kSelfExtractor = "torkwin_runtime.sfx";
// The archiver is stopped once it has shown no progress for this long.
constexpr int kArchiverTimeoutMs = 90000;
const char *const kLastExe = "LastGeneratedExe";
const char *const kLastResource = "LastGeneratedResource";

bool endsWithExe(const QString &path)
{
    return path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

} // namespace

TorkGenerateRuntimeDialog::TorkGenerateRuntimeDialog(QWidget *parent, TorkwinProject *project)
    : QDialog(parent),
      m_project(project)
{
    // The widgets must exist before the lines below hide and fill them.
    setupForm();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    m_progressBar->hide();
    m_pushButtonStartRuntime->hide();

    // The last target is stored only after a successful run, so a failed attempt does not change
    // this proposal.
    QString target = QSettings().value(QLatin1String(kLastExe)).toString();
    if (target.isEmpty())
        target = defaultProjectsFolder() + QStringLiteral("/TorkwinRuntime.exe");
    m_lineEditTargetPath->setText(target);

    const QFileInfoList found =
        QDir(programFolder())
            .entryInfoList({QStringLiteral("runtime.*.rcc")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : found) {
        m_listWidgetResources->addItem(info.fileName());
        // Keyed by lower-case name, so validate() finds a resource however the caller spells its
        // case. generate() also uses this map to leave the resource files out of the copy.
        m_resourceFiles.insert(info.fileName().toLower(), info);
    }
    if (m_listWidgetResources->count() > 0) {
        // The first row is the fallback; the loop moves the selection only if the last used
        // resource is still there.
        m_listWidgetResources->setCurrentRow(0);
        const QString last = QSettings().value(QLatin1String(kLastResource)).toString();
        for (int i = 0; i < m_listWidgetResources->count(); ++i) {
            if (m_listWidgetResources->item(i)->text().compare(last, Qt::CaseInsensitive) == 0)
                m_listWidgetResources->setCurrentRow(i);
        }
    }
}

void TorkGenerateRuntimeDialog::setupForm()
{
    // The object names of the dialog and its children are part of the wiring: connectSlotsByName()
    // at the end pairs them with the slots, so renaming one silently disconnects its button.
    setObjectName(QStringLiteral("TorkGenerateRuntimeDialog"));
    resize(281, 259);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Generate Runtime"));

    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(6);
    m_gridLayout->setContentsMargins(11, 11, 11, 11);

    m_labelRuntimeTarget = new QLabel(tr("Target Output (.exe) File"), this);
    m_labelRuntimeTarget->setObjectName(QStringLiteral("labelRuntimeTarget"));
    m_gridLayout->addWidget(m_labelRuntimeTarget, 0, 0, 1, 4);

    m_lineEditTargetPath = new QLineEdit(this);
    m_lineEditTargetPath->setObjectName(QStringLiteral("lineEditTargetPath"));
    m_lineEditTargetPath->setPlaceholderText(QString());
    m_gridLayout->addWidget(m_lineEditTargetPath, 1, 0, 1, 3);
    m_toolButtonBrowse = new QToolButton(this);
    m_toolButtonBrowse->setObjectName(QStringLiteral("toolButtonBrowse"));
    m_toolButtonBrowse->setText(QStringLiteral("..."));
    m_gridLayout->addWidget(m_toolButtonBrowse, 1, 3);

    m_labelResource = new QLabel(tr("Runtime Configuration File / Runtime Mode"), this);
    m_labelResource->setObjectName(QStringLiteral("labelResource"));
    m_gridLayout->addWidget(m_labelResource, 2, 0, 1, 4);

    m_listWidgetResources = new QListWidget(this);
    m_listWidgetResources->setObjectName(QStringLiteral("listWidgetResources"));
    m_listWidgetResources->setSelectionRectVisible(true);
    m_gridLayout->addWidget(m_listWidgetResources, 3, 0, 1, 4);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // A maximum of 0 makes a busy indicator without steps; generate() sets the real range.
    m_progressBar->setMaximum(0);
    m_progressBar->setValue(-1);
    m_gridLayout->addWidget(m_progressBar, 5, 0, 1, 4);

    m_labelStatus = new QLabel(tr("Choose target file and configuration, then press \"Generate\""), this);
    m_labelStatus->setObjectName(QStringLiteral("labelStatus"));
    m_labelStatus->setWordWrap(true);
    m_gridLayout->addWidget(m_labelStatus, 6, 0, 1, 4);

    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_pushButtonGenerate = new QPushButton(tr("Generate"), this);
    m_pushButtonGenerate->setObjectName(QStringLiteral("pushButtonGenerate"));
    m_pushButtonStartRuntime = new QPushButton(tr("Test Runtime .exe"), this);
    m_pushButtonStartRuntime->setObjectName(QStringLiteral("pushButtonStartRuntime"));
    m_pushButtonCancel = new QPushButton(tr("Cancel"), this);
    m_pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    m_horizontalLayout->addWidget(m_pushButtonGenerate);
    m_horizontalLayout->addWidget(m_pushButtonStartRuntime);
    m_horizontalLayout->addWidget(m_pushButtonCancel);
    m_gridLayout->addLayout(m_horizontalLayout, 7, 0, 1, 4);

    // Must stay last: it looks for children by object name, so "pushButtonCancel" has to exist by
    // now to be joined to on_pushButtonCancel_clicked().
    QMetaObject::connectSlotsByName(this);
}

QString TorkGenerateRuntimeDialog::programFolder() const
{
    return configValue(QStringLiteral("AppExeDir"));
}

// Without a resource file there is nothing to build from, so the dialog is not shown at all. The
// warning uses the parent widget for that reason, and the returned 0 equals QDialog::Rejected.
int TorkGenerateRuntimeDialog::exec()
{
    if (m_listWidgetResources->count() == 0) {
        torkPrompt().warning(parentWidget(), tr("Generate Runtime Error"),
                             tr("Missing required resource files for runtime generation.\n"
                                "Please contact technical support."));
        return 0;
    }
    return QDialog::exec();
}

void TorkGenerateRuntimeDialog::on_toolButtonBrowse_clicked()
{
    QString start = m_lineEditTargetPath->text().trimmed();
    if (start.isEmpty())
        start = QDir::rootPath();
    const QString answer = torkPrompt()
                               .getSaveFileName(this, tr("Select executable target file path"), start,
                                                tr("Torkwin Runtime Executable (*.exe)"))
                               .trimmed();
    // A cancelled file dialog returns an empty string, and the path already in the field stays.
    if (answer.isEmpty())
        return;
    // The suffix test ignores case: "C:/out/demo" becomes "C:/out/demo.exe", while
    // "C:/out/demo.EXE" is kept.
    m_lineEditTargetPath->setText(endsWithExe(answer) ? answer : answer + QStringLiteral(".exe"));
}

// Checks the input and prepares the target, with effects on disk: it may create the target's
// folder and an empty target file. targetPath is changed in place when the suffix is missing, so
// callers must go on with the changed value. False comes with a text in errorMessage.
bool TorkGenerateRuntimeDialog::validate(QString &errorMessage, QString &targetPath, const QString &resourceText,
                                         QFileInfo &resourceInfo)
{
    // Forgets the file of an earlier run first, so a failure further down cannot make
    // dropFailedTarget() delete it.
    m_createdTarget.clear();
    if (targetPath.isEmpty()) {
        errorMessage = tr("You must enter a target file path for the runtime executable.");
        return false;
    }
    if (containsIllegalFileNameChars(targetPath)) {
        errorMessage = tr("The target file path contains illegal characters. Please enter a valid file path.");
        return false;
    }
    // Added before the probe, so the file tested is the one that will be written.
    if (!endsWithExe(targetPath))
        targetPath += QStringLiteral(".exe");
    const QFileInfo target(targetPath);
    // A relative path would depend on the current working directory, which the user cannot see
    // here.
    if (target.isRelative()) {
        errorMessage = tr("Please provide a full path (like \"C:\\myruntime.exe\") or click \"...\" to browse.");
        return false;
    }
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        errorMessage = tr("Invalid location for the target .exe file. Please verify the path is correct and try "
                          "again.");
        return false;
    }
    // Probe that the target can be written. An existing file (a runtime the
    // user keeps) is opened without emptying it: the new one replaces it
    // only once it is complete.
    const bool existed = QFileInfo::exists(targetPath) || target.isSymLink();
    QFile probe(targetPath);
    // WriteOnly alone creates a missing file but would empty an existing one; Append keeps its
    // contents.
    if (!probe.open(existed ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly)) {
        errorMessage = tr("Could not create the target output (.exe) file.\nPlease verify that you have the required "
                          "permissions and that the executable is not already running, or try a different location.");
        return false;
    }
    probe.close();
    // Only a file that this probe brought into being is noted for removal. A symbolic link counts
    // as existing even when it points nowhere, so the link itself is not deleted after a failure.
    if (!existed)
        m_createdTarget = target.absoluteFilePath();

    if (resourceText.isEmpty())
        return true;
    // Text without a slash or backslash is taken as the name of a listed resource, as the dialog
    // passes it: "Runtime.Full.rcc" is looked up as "runtime.full.rcc". Anything else must be the
    // full path of an existing file.
    if (!resourceText.contains(QLatin1Char('/')) && !resourceText.contains(QLatin1Char('\\'))) {
        const auto it = m_resourceFiles.constFind(resourceText.toLower());
        if (it == m_resourceFiles.constEnd()) {
            errorMessage = tr("Could not locate the specified resource file.");
            return false;
        }
        resourceInfo = it.value();
        return true;
    }
    const QFileInfo given(resourceText);
    if (given.isRelative()) {
        errorMessage = tr("Please provide a full path (like \"C:\\MyResource.rcc\")");
        return false;
    }
    if (!given.isFile()) {
        errorMessage = tr("Could not locate the specified resource file.");
        return false;
    }
    resourceInfo = given;
    return true;
}

// Builds the runtime in steps 0 to 5 of the progress bar. targetPath should already have passed
// validate(). On failure it returns false with a message and leaves the target to the caller, who
// decides through dropFailedTarget() whether it goes.
bool TorkGenerateRuntimeDialog::generate(QString &errorMessage, const QString &targetPath,
                                         const QFileInfo &resourceInfo)
{
    m_progressBar->setMaximum(5);
    m_progressBar->show();
    showProgress(0, tr("Preparing required files..."));

    {
        // A cheap test that the temporary folder can be written, before any copying; the file
        // vanishes at the end of this block.
        QTemporaryFile probe;
        if (!probe.open()) {
            errorMessage = tr("Could not create temporary location for runtime generation.");
            return false;
        }
    }
    // The run folder is one of our locked working folders: it goes on every
    // way out of here, and a run that is killed leaves it to the sweep at
    // the next start.
    const QString runFolder = createPrivateWorkFolder(kRuntimeWorkFolderPrefix);
    if (runFolder.isEmpty()) {
        errorMessage = tr("Could not create temporary location for runtime generation.");
        return false;
    }
    struct RunFolderGuard {
        QString folder;
        ~RunFolderGuard() { removeCreatedWorkFolder(folder); }
    } guard{runFolder};

    // The part before the first dot names the copy folder: "demo.v2.exe" gives "demo", and ".exe"
    // gives nothing and falls back to "runtime".
    QString baseName = QFileInfo(targetPath).fileName().section(QLatin1Char('.'), 0, 0);
    if (baseName.isEmpty())
        baseName = QStringLiteral("runtime");
    const QString copyPath = runFolder + QLatin1Char('/') + baseName;
    if (!QDir().mkpath(copyPath)) {
        errorMessage = tr("Could not create temporary location for runtime generation.");
        return false;
    }

    const QString copyingText = tr("Copying files...");
    showProgress(1, copyingText);
    const QString program = QDir(programFolder()).absolutePath();
    // The runtime gets only the chosen resource, so the listed ones are kept out of the copy.
    QStringList excludedFiles;
    for (const QFileInfo &info : qAsConst(m_resourceFiles))
        excludedFiles << info.absoluteFilePath();
    const QString userResource = copyPath + QLatin1Char('/') + QLatin1String(kUserResource);
    const auto copied = [this, &copyingText](int done, int total) {
        // The step stays at 1 while files are copied; only the text counts, for example "Copying
        // files... (12 of 340)".
        showProgress(1, tr("%1 (%2 of %3)").arg(copyingText).arg(done).arg(total));
    };
    // The order of the three parts matters. The copy brings along the program's own user resource,
    // which must be removed because QFile::copy does not overwrite, and then the chosen resource
    // takes its name. A program folder without that file therefore fails here too.
    if (!copyProgramFolderWithoutDebugInfo(
            program, copyPath, {program + QStringLiteral("/Templates"), program + QStringLiteral("/Projects")},
            excludedFiles, copied)
        || !QFile::remove(userResource) || !QFile::copy(resourceInfo.absoluteFilePath(), userResource)) {
        errorMessage = tr("Could not copy runtime files to temporary location %1").arg(copyPath);
        return false;
    }

    showProgress(2, tr("Saving project..."));
    // The program's Templates folder was left out of the copy, so the new one holds just the
    // project saved below.
    if (!QDir().mkpath(copyPath + QStringLiteral("/Templates"))) {
        errorMessage = tr("Error creating temporary path %1").arg(copyPath);
        return false;
    }
    QString saveError;
    // Without a project, save() is not called and saveError stays empty, so the message has no
    // second line.
    if (!m_project
        || !m_project->save(copyPath + QStringLiteral("/Templates/") + QLatin1String(kRuntimeTemplate), saveError,
                            true)) {
        errorMessage = tr("Error saving runtime project to temporary location.");
        if (!saveError.isEmpty())
            errorMessage += QStringLiteral("\n%1").arg(saveError);
        return false;
    }

    const QString packingText = tr("Generating runtime executable... (this may take a while)");
    showProgress(3, packingText);
    const QString archive = copyPath + QLatin1String(kArchiveName);
    const ArchiverOutcome packed =
        createArchiveWatched(archive, copyPath + QStringLiteral("/*"), archiverStallMs(), true, [&](int percent) {
            showProgress(3, QStringLiteral("%1 %2%").arg(packingText).arg(percent));
        });
    if (packed != ArchiverOutcome::Done) {
        errorMessage = archiverFailureText(packed);
        return false;
    }

    QString config;
    if (!readTextFileExpanded(QLatin1String(kConfigTemplate), config)) {
        errorMessage = tr("Could not load runtime module configuration.");
        return false;
    }
    // Puts in the file name of the running program. replace() is used instead of arg(), so other
    // percent signs in the template keep their meaning.
    config.replace(QStringLiteral("%1"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    const QString configPath = copyPath + QLatin1String(kConfigName);
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
        errorMessage = tr("Could not load runtime module configuration.");
        return false;
    }
    {
        // The inner block ends the stream's life before the file is closed; a QTextStream that
        // outlived that would still refer to the device.
        QTextStream stream(&configFile);
        stream.setCodec("UTF-8");
        // Must be set before the first write, as the mark can only stand at the start of the
        // output.
        stream.setGenerateByteOrderMark(true);
        stream << config;
        stream.flush();
        // Both layers are flushed and checked, since a full disk may show only when buffered text
        // is really written.
        if (stream.status() != QTextStream::Ok || !configFile.flush()) {
            errorMessage = tr("Could not write to runtime module configuration file.");
            return false;
        }
    }
    // Closing can fail as well, so the error is read once more before the file is used.
    configFile.close();
    if (configFile.error() != QFileDevice::NoError) {
        errorMessage = tr("Could not write to runtime module configuration file.");
        return false;
    }

    // Only here does the finished runtime reach the target path; a failure in an earlier step
    // leaves a runtime that was already there untouched.
    if (!buildRuntimeExecutable(archive, QFileInfo(targetPath).absoluteFilePath(), QLatin1String(kSelfExtractor),
                                configPath)) {
        errorMessage = tr("Could not generate runtime executable file.");
        return false;
    }

    showProgress(4, tr("Removing temporary files..."));
    // Removing the folder here, ahead of the guard, allows a warning when it fails. That does not
    // fail the run, because the executable is already complete. The guard repeats the call on
    // return.
    if (!removeCreatedWorkFolder(runFolder))
        qWarning().noquote() << "Cannot remove the runtime generator's folder" << runFolder;

    showProgress(5, tr("Runtime Generator - Success"));
    return true;
}

// Adds the cause where one is known; other outcomes get the general sentence alone. The stall time
// is shown in whole seconds, so the default of 90000 ms reads as 90.
QString TorkGenerateRuntimeDialog::archiverFailureText(ArchiverOutcome outcome) const
{
    const QString base = tr("Could not compress required runtime files.");
    switch (outcome) {
    case ArchiverOutcome::NoArchiver:
        return base + QLatin1Char(' ') + tr("No 7-Zip program (7zz, 7za or 7z) was found.");
    case ArchiverOutcome::NotStarted:
        return base + QLatin1Char(' ') + tr("The 7-Zip program %1 could not be started.").arg(archiverProgram());
    case ArchiverOutcome::Stalled:
        return base + QLatin1Char(' ')
            + tr("Time-out: the 7-Zip program showed no progress for %1 seconds and was stopped.")
                  .arg(archiverStallMs() / 1000);
    default:
        return base;
    }
}

// A positive m_archiverStallMs overrides the default; zero or less means the default applies.
int TorkGenerateRuntimeDialog::archiverStallMs() const
{
    return m_archiverStallMs > 0 ? m_archiverStallMs : kArchiverTimeoutMs;
}

// Cleans up after a failed run without touching a file the user had before: only the path that
// validate() noted as newly created is deleted.
void TorkGenerateRuntimeDialog::dropFailedTarget(const QString &targetPath)
{
    // validate() stored an absolute path, so the argument is made absolute as well before the two
    // are compared.
    const QString absolute = QFileInfo(targetPath).absoluteFilePath();
    if (!m_createdTarget.isEmpty() && absolute == m_createdTarget && QFileInfo::exists(absolute))
        QFile::remove(absolute);
    // Cleared whether or not something was removed, so a second call does nothing.
    m_createdTarget.clear();
}

// Runs the same checks and build without message boxes; the caller gets the error text instead.
// targetPath may come back with ".exe" added.
bool TorkGenerateRuntimeDialog::generateNonInteractive(QString &errorMessage, QString &targetPath,
                                                       const QString &resourceText)
{
    QFileInfo resourceInfo;
    bool ok = validate(errorMessage, targetPath, resourceText, resourceInfo);
    if (ok)
        ok = generate(errorMessage, QFileInfo(targetPath).absoluteFilePath(), resourceInfo);
    // Covers failures of both steps, as validate() may already have created the empty target
    // before it rejects the resource.
    if (!ok)
        dropFailedTarget(targetPath);
    return ok;
}

void TorkGenerateRuntimeDialog::on_pushButtonGenerate_clicked()
{
    QString target = m_lineEditTargetPath->text().trimmed();
    QListWidgetItem *current = m_listWidgetResources->currentItem();
    // Without a selected row the text is empty, and validate() then skips the resource check.
    const QString resourceText = current ? current->text() : QString();
    QString message;
    QFileInfo resourceInfo;
    if (!validate(message, target, resourceText, resourceInfo)) {
        torkPrompt().warning(this, tr("Generate Runtime Error"), message);
        return;
    }

    const QString absoluteTarget = QFileInfo(target).absoluteFilePath();
    m_lineEditTargetPath->setText(absoluteTarget);
    m_lineEditTargetPath->setEnabled(false);
    // The disabled Cancel button doubles as the busy mark: keyPressEvent() and closeEvent() read
    // it to refuse closing. The other controls are locked because events are still handled while
    // generate() runs, and a second click would start a nested run.
    m_pushButtonCancel->setEnabled(false);
    m_pushButtonStartRuntime->setEnabled(false);
    m_pushButtonGenerate->setEnabled(false);
    m_toolButtonBrowse->setEnabled(false);

    if (generate(message, absoluteTarget, resourceInfo)) {
        QSettings settings;
        // The field holds the absolute path set above, so the next session proposes a full path.
        settings.setValue(QLatin1String(kLastExe), m_lineEditTargetPath->text().trimmed());
        settings.setValue(QLatin1String(kLastResource), resourceText);
        m_pushButtonCancel->setText(tr("Close"));
        // A hidden Generate button marks the finished state, which the end of this method and the
        // Cancel slot both test.
        m_pushButtonGenerate->hide();
        m_pushButtonStartRuntime->show();
        // The target is now a finished runtime and must no longer count as a removable probe file.
        m_createdTarget.clear();
    } else {
        // An empty file left by the probe would look like a runtime, so it goes before the error
        // is shown.
        dropFailedTarget(absoluteTarget);
        m_labelStatus->setText(message.isEmpty() ? tr("Error creating runtime. Please contact technical support.")
                                                 : tr("Error - %1").arg(message));
        m_progressBar->setValue(0);
    }

    m_pushButtonCancel->setEnabled(true);
    m_pushButtonStartRuntime->setEnabled(true);
    // After a failure the inputs open again for another try; after a success they stay locked, so
    // the test button starts the file just built. isHidden() is used because it reflects the
    // explicit hide() even if the dialog itself is not on screen.
    const bool again = !m_pushButtonGenerate->isHidden();
    m_lineEditTargetPath->setEnabled(again);
    m_pushButtonGenerate->setEnabled(again);
    m_toolButtonBrowse->setEnabled(again);
}

void TorkGenerateRuntimeDialog::on_pushButtonStartRuntime_clicked()
{
    // The dialog does not start the process itself but sends a request to whoever is connected to
    // msgOut. The quotes keep a path with spaces together as one argument.
    emit msgOut(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST,
                            QStringLiteral("startprocess,\"%1\"").arg(m_lineEditTargetPath->text().trimmed())));
}

void TorkGenerateRuntimeDialog::on_pushButtonCancel_clicked()
{
    // After a success this button reads "Close" and accepts the dialog; before that it rejects it.
    if (m_pushButtonGenerate->isHidden())
        accept();
    else
        reject();
}

void TorkGenerateRuntimeDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog closes on Escape, which would end the dialog under a running generate(). Other keys
    // go on to the base class.
    if (event->key() == Qt::Key_Escape && !m_pushButtonCancel->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TorkGenerateRuntimeDialog::closeEvent(QCloseEvent *event)
{
    // The title bar's close button stays available during a run, so closing is refused here as
    // well.
    if (!m_pushButtonCancel->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Shows a step and lets the window repaint, as generate() does not return to the event loop until
// it is done.
void TorkGenerateRuntimeDialog::showProgress(int step, const QString &text)
{
    m_progressBar->show();
    m_labelStatus->setText(text);
    m_progressBar->setValue(step);
    // This also delivers clicks and close requests, so code that calls this method must be ready
    // for slots to run in between.
    QCoreApplication::processEvents();
}
