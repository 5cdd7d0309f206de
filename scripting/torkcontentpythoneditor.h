#pragma once
// TorkContentPythonEditor: the script editor panel of the content types
// "automation_python" (an automation script run by the automation module)
// and "drive_canopen_python" (a drive script compiled into an image and run
// by the positioning drive module). A QScintilla editor over a script file:
// loaded when the module names the file ("ScriptFileName"), autosaved one
// second after the last edit, reloaded when another program changes it.
//
// Files are read as UTF-8, or as Latin-1 when their bytes are not UTF-8,
// and written back in the encoding read (UTF-8 once the text holds a
// character Latin-1 cannot carry) with the byte order mark and line ends
// they had, whole through a temporary file renamed into place; the watcher
// is armed again after every save and reload. Start writes only edits not
// yet saved. Script output reaches its views in batches.
// Boxes and file dialogs go through the prompt service, "Open file
// location" through the URL opener. GUI thread only.
#include "app/panel/torkpanel.h"
#include "core/runtimestatus.h"
#include "scripting/drivescriptpreprocessor.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QVector>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSignalMapper;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QsciScintillaBase;
class TorkBatchedLog;

class TorkContentPythonEditor : public TorkPanel
{
    Q_OBJECT
public:
    static constexpr int MaxOutputLines = 1000;
    // Lines and characters of script output that may wait for one batch
    // of a view.
    static constexpr int MaxBatchLines = 250;
    static constexpr int MaxBatchChars = 32 * 1024;
    static constexpr int ExternalScripts = 5;
    // Drive module states the drive mode reacts to.
    static constexpr int StateIdle = RuntimeStatus::Idle;
    static constexpr int StateDownloading = RuntimeStatus::Busy + 100;

    explicit TorkContentPythonEditor(QWidget *parent = nullptr);
    ~TorkContentPythonEditor() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    QString saveToProject() override;

    bool isDriveMode() const { return m_driveMode; }
    QString scriptFilePath() const;
    // The editor's text, "\r\n" as "\n".
    QString scriptText() const;
    void setScriptText(const QString &text);
    QsciScintillaBase *editor() const { return m_editor; }
    DriveScriptPreprocessor &preprocessor() { return m_preprocessor; }
    QString imagePath() const { return m_imagePath; }
    int moduleState() const { return m_moduleState; }
    bool isStatusHeld() const { return m_statusHeld; }
    // The selected text's first and last line (1-based); 0 when nothing is selected.
    int selectedLine() const;

    // Test seam: called before each read of a reload (attempt 1 and 2).
    void setReloadReadHook(std::function<void(int attempt)> hook) { m_reloadReadHook = std::move(hook); }

public slots:
    void processIn(TorkMessage msg) override;
    void on_actionNew_triggered();
    void on_actionOpen_triggered();
    void on_actionSaveAs_triggered();
    void on_actionLocation_triggered();
    void on_actionPlay_triggered();
    void on_actionStop_triggered();
    void on_actionListen_triggered(bool checked);
    void on_actionRecord_triggered(bool checked);
    void on_pushButtonClear_clicked();
    void on_actionCompile_triggered();
    void on_actionDownload_triggered(bool checked);
    void actionDownloadTriggered();
    void on_actionStartScript_triggered();
    void on_actionStopScript_triggered();
    void on_actionPauseScript_triggered(bool checked);
    void on_actionStepScript_triggered();
    void on_actionCheckStatus_triggered();
    void selectLine(int lineNo);
    void setState(int newState);
    void runExternalScript(int index);
    void chooseExternalScriptPath(int index);
    void setScriptTextReadOnly(bool isReadOnly);
    void silentSave();
    void silentReloadExternalChanges();
    void setDriveDebugMode(int newDebugMode);
    // The editor's SCN_MODIFIED and SCN_MARGINCLICK notifications.
    void scintillaModified(int position, int modificationType, const char *text, int length, int linesAdded, int line,
                           int foldLevelNow, int foldLevelPrev, int token, int annotationLinesAdded);
    void scintillaMarginClicked(int position, int modifiers, int margin);

private:
    void setupForm();
    void setupActions();
    void setupEditor();
    void setupDriveMode();
    void setupAutomationMode();
    QAction *newAction(const char *name, const QString &text, const QString &iconText, const QString &toolTip,
                       const QString &icon, bool checkable);

    void setScriptPath(const QString &path);
    bool loadScript(const QString &path, bool showErrors, bool noBackup);
    bool saveScript(const QString &path, bool showErrors, const QString &text, bool adoptPath);
    void watchScriptFile(bool on);
    bool saveNow(bool showErrors);
    bool ensureSaved();
    void holdStatus(bool hold);
    void showStatusText(const QString &text);
    void handleProperty(const QString &name, const QString &value);
    void migrateScriptProperty(const QString &text);
    void handleScriptMessage(const QString &payload);
    void handleSnifferText(const QString &text);
    void recordRequest(const QString &snifferText);
    QString defaultScriptName() const;

    bool compileScript(const QString &path);
    void startDownload();
    void sendDebugCommand(int command);
    void driveStateReaction(int newState);

    // Form
    QGridLayout *m_grid = nullptr;
    QFrame *m_toolbarFrame = nullptr;
    QGridLayout *m_menuGrid = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_stateLabel = nullptr;
    QLineEdit *m_state = nullptr;
    QLabel *m_fileLabel = nullptr;
    QLineEdit *m_file = nullptr;
    QSplitter *m_splitter = nullptr;
    QTabWidget *m_scriptTabs = nullptr;
    QWidget *m_mainScriptTab = nullptr;
    QWidget *m_externalTab = nullptr;
    QGridLayout *m_externalGrid = nullptr;
    QsciScintillaBase *m_editor = nullptr;
    QTabWidget *m_outputTabs = nullptr;
    QPlainTextEdit *m_stdOut = nullptr;
    QPlainTextEdit *m_stdErr = nullptr;
    QWidget *m_messagesTab = nullptr;
    QCheckBox *m_hideStatus = nullptr;
    QPushButton *m_clear = nullptr;
    QPlainTextEdit *m_messages = nullptr;
    QPlainTextEdit *m_compiler = nullptr;
    QPlainTextEdit *m_download = nullptr;

    QAction *m_actionPlay = nullptr;
    QAction *m_actionStop = nullptr;
    QAction *m_actionListen = nullptr;
    QAction *m_actionRecord = nullptr;
    QAction *m_actionCompile = nullptr;
    QAction *m_actionDownload = nullptr;
    QAction *m_actionStartScript = nullptr;
    QAction *m_actionStopScript = nullptr;
    QAction *m_actionPauseScript = nullptr;
    QAction *m_actionStepScript = nullptr;
    QAction *m_actionCheckStatus = nullptr;
    QAction *m_actionNew = nullptr;
    QAction *m_actionOpen = nullptr;
    QAction *m_actionSaveAs = nullptr;
    QAction *m_actionLocation = nullptr;

    // State
    bool m_driveMode = false;
    int m_moduleState = -1;
    QElapsedTimer m_statusHoldTime;
    bool m_statusHeld = false;
    bool m_downloadAfterStop = false;
    QString m_imagePath;
    QString m_runningScriptPath;
    QVector<QPushButton *> m_runButtons;
    QVector<QLineEdit *> m_externalScriptEdits;
    QVector<QToolButton *> m_chooseButtons;
    QPointer<QSignalMapper> m_runMapper;
    QPointer<QSignalMapper> m_chooseMapper;
    QTimer *m_saveTimer = nullptr;
    bool m_reloading = false;
    bool m_connectNotificationsPending = false;
    QFileSystemWatcher *m_fileWatcher = nullptr;
    QComboBox *m_buildModeBox = nullptr;
    DriveScriptPreprocessor m_preprocessor;
    bool m_rebuildNeeded = false;
    int m_pendingDebugCommand = 0;
    // The file was read as Latin-1 and is written back so.
    TorkBatchedLog *m_stdOutBatch = nullptr;
    TorkBatchedLog *m_stdErrBatch = nullptr;
    bool m_fileIsLatin1 = false;
    bool m_fileHasBom = false;
    bool m_fileHasCrLf = false;
    std::function<void(int)> m_reloadReadHook;
};
