/*
 * Edits a Python script kept in a file and runs it through a module, in one of two modes that
 * setupContent picks from the module type. The file is the master copy: typing starts a timer that
 * saves it, a watcher reloads it when another program changes it, and starting a script hands over
 * a path, not the text. The module's messages enter at processIn and are spread over the status
 * line, the output tabs and the property handling. m_reloading, the watcher and the undo buffer
 * together keep the panel's own loads and saves from being taken for edits.
 */
#include "scripting/torkcontentpythoneditor.h"

#include "app/panel/statuscolours.h"
#include "app/panel/torkbatchedlog.h"
#include "app/prompt/torkprompt.h"
#include "app/urlopener.h"
#include "project/files/filehelpers.h"
#include "scripting/automationkeys.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalMapper>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCodec>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using Sci = QsciScintillaBase;

const QString kTitle = QStringLiteral("Python Script Editor");
// setupContent compares the module type with this; every other type gets the automation mode.
const QString kDriveType = QStringLiteral("drive_canopen_python");

// Scintilla colours are 0xBBGGRR.
long bgr(int rgb)
{
    // Swaps the outer two bytes and keeps green in the middle: 0x0076C8 becomes 0xC87600.
    return long(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// The Python lexer's styles.
enum PythonStyle {
    // These are the style numbers Scintilla's Python lexer puts on the text, so they cannot be
    // renumbered. Styles without a name here keep the plain look.
    CommentLine = 1,
    Number = 2,
    DoubleString = 3,
    SingleString = 4,
    Keyword = 5,
    TripleSingle = 6,
    DefName = 9,
    Operator = 10,
};

QString absoluteScriptPath(const QString &path)
{
    // A relative path is resolved against the current directory at the time of the call. Empty
    // stays empty, because resolving it would give the directory itself.
    return path.isEmpty() ? QString() : QDir::current().absoluteFilePath(path);
}

// Latin-1 covers the codes up to 0xFF: an e with acute accent (0xE9) passes, a euro sign (0x20AC)
// does not. saveScript asks this first because toLatin1 replaces what it cannot hold without
// reporting it.
bool fitsLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// A request text inside a Python string literal in double quotes:
// backslash first, then quote, carriage return, line feed and the other
// control characters, so that no message can end the literal.
QString pythonQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The surrounding quotes are left to the caller; recordRequest has them in its template.
    return out;
}

} // namespace

// The order matters: connectSlotsByName links only children that exist, so actions and form come
// first. Objects made later in setupContent, such as the run buttons, have to be connected by
// hand.
TorkContentPythonEditor::TorkContentPythonEditor(QWidget *parent) : TorkPanel(parent)
{
    setupActions();
    setupForm();
    setupEditor();
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    // Each edit starts the timer anew, so the file is written one second after the last change and
    // not once for each key.
    m_saveTimer->setInterval(1000);
    connect(m_saveTimer, &QTimer::timeout, this, &TorkContentPythonEditor::silentSave);
    m_fileWatcher = new QFileSystemWatcher(this);
    QMetaObject::connectSlotsByName(this);
}

TorkContentPythonEditor::~TorkContentPythonEditor()
{
    // Called here because the members and overrides of this class are gone once the base class
    // destructor runs.
    savePanel();
}

// The object name is more than a label: connectSlotsByName uses it to find on_<name>_triggered, so
// it must match the slot's name exactly.
QAction *TorkContentPythonEditor::newAction(const char *name, const QString &text, const QString &iconText,
                                            const QString &toolTip, const QString &icon, bool checkable)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setText(text);
    if (!iconText.isEmpty())
        action->setIconText(iconText);
    action->setToolTip(toolTip);
    action->setIcon(QIcon(QStringLiteral(":/Toolbar/Icons/") + icon));
    action->setCheckable(checkable);
    return action;
}

void TorkContentPythonEditor::setupActions()
{
    const char *ctx = "TorkContentPythonEditorClass";
    // The context is passed by hand because the texts are filed under the form's class name, which
    // differs from the name of this class.
    auto tr_ = [ctx](const char *s) { return QCoreApplication::translate(ctx, s); };
    const QString play = QStringLiteral("toolbar_player_32x32_Play.png");
    const QString stop = QStringLiteral("toolbar_player_32x32_Stop.png");
    m_actionPlay = newAction("actionPlay", tr_("Start"), QString(), tr_("Start automation script (F5)"), play, true);
    m_actionStop = newAction("actionStop", tr_("Stop"), QString(), tr_("Stop automation script (Esc)"), stop, true);
    // A first look only; setupAutomationMode brings Play and Stop into step with each other once
    // their signals are connected.
    m_actionStop->setChecked(false);
    m_actionStop->setEnabled(false);
    m_actionListen =
        newAction("actionListen", tr_("Listen"), QString(), tr_("Message Sniffer - Listen to TorkModules talking"),
                  QStringLiteral("toolbar_player_32x32_Listen.png"), true);
    m_actionRecord = newAction("actionRecord", tr_("Macro Rec. "), QString(),
                               tr_("Translate TorkMessage requests (GUI, internal, etc.) to Python code"),
                               QStringLiteral("toolbar_player_32x32_Record.png"), true);
    m_actionCompile = newAction("actionCompile", tr_("Compile Script"), tr_("Compile"),
                                tr_("Compile .py source file and create binary"),
                                QStringLiteral("toolbar_compile_script_32x32.png"), false);
    m_actionDownload =
        newAction("actionDownload", tr_("Download"), QString(), tr_("Compile script and download to drive (F7)"),
                  QStringLiteral("toolbar_drive_download_32x32.png"), true);
    m_actionStartScript =
        newAction("actionStartScript", tr_("Start Script"), tr_("Start"), tr_("Start script in drive"), play, false);
    m_actionStopScript =
        newAction("actionStopScript", tr_("Stop Script"), tr_("Stop"), tr_("Stop script in drive"), stop, false);
    m_actionPauseScript = newAction("actionPauseScript", tr_("Pause/Break Script"), tr_("Pause"),
                                    tr_("Pause/Break (inside #step areas, SingleStep mode only)"),
                                    QStringLiteral("toolbar_player_32x32_Pause.png"), true);
    m_actionStepScript = newAction("actionStepScript", tr_("Single step"), tr_("Step"),
                                   tr_("Single Step (inside #step areas, SingleStep mode only)"),
                                   QStringLiteral("toolbar_player_32x32_NextLine.png"), false);
    m_actionCheckStatus = newAction("actionCheckStatus", tr_("Check Status"), tr_("Check"),
                                    tr_("Check script status (running / stopped)"),
                                    QStringLiteral("toolbar_drive_scriptStatus_32x32.png"), false);
    m_actionNew = newAction("actionNew", tr_("New Script"), tr_("New"), tr_("Create new script from template"),
                            QStringLiteral("GlyphwellToolbars/Document.png"), false);
    m_actionOpen = newAction("actionOpen", tr_("Open Script"), tr_("Open"), tr_("Open Python script file (.py)"),
                             QStringLiteral("GlyphwellToolbars/Folder Open.png"), false);
    m_actionSaveAs = newAction("actionSaveAs", tr_("Save As..."), QString(), tr_("Save script file to a selected path"),
                               QStringLiteral("toolbar_save_as_32x32.png"), false);
    m_actionLocation = newAction("actionLocation", tr_("Location"), QString(), tr_("Open file location"),
                                 QStringLiteral("GlyphwellToolbars/Folder.png"), false);
}

// The block limit keeps long runs from filling memory, as the oldest lines drop out. A null parent
// is fine for a view that becomes a tab page, since addTab takes it over.
static QPlainTextEdit *newOutputView(QWidget *parent, const char *name)
{
    auto *view = new QPlainTextEdit(parent);
    view->setObjectName(QLatin1String(name));
    view->setReadOnly(true);
    view->setMaximumBlockCount(TorkContentPythonEditor::MaxOutputLines);
    return view;
}

void TorkContentPythonEditor::setupForm()
{
    const char *ctx = "TorkContentPythonEditorClass";
    // This is also the translation context used for the texts below.
    setObjectName(QLatin1String(ctx));
    resize(507, 387);
    setWindowTitle(QCoreApplication::translate(ctx, "TorkContentPythonEditor"));

    m_grid = new QGridLayout(this);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_toolbarFrame = new QFrame(this);
    m_toolbarFrame->setObjectName(QStringLiteral("frameToolbarContainer"));
    m_menuGrid = new QGridLayout(m_toolbarFrame);
    m_menuGrid->setObjectName(QStringLiteral("gridLayoutMenu"));
    m_menuGrid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(m_toolbarFrame, 0, 0);

    auto *status = new QGridLayout;
    status->setObjectName(QStringLiteral("gridLayoutStatus"));
    m_stateLabel = new QLabel(QCoreApplication::translate(ctx, "Status"), this);
    m_stateLabel->setObjectName(QStringLiteral("labelDriveStatus"));
    m_stateLabel->setTextFormat(Qt::RichText);
    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setEnabled(false);
    m_state->setReadOnly(true);
    m_fileLabel = new QLabel(QCoreApplication::translate(ctx, "File Path"), this);
    m_fileLabel->setObjectName(QStringLiteral("textLabelPythonFile"));
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("lineEditPythonFile"));
    m_file->setEnabled(false);
    status->addWidget(m_stateLabel, 0, 0);
    status->addWidget(m_state, 0, 1);
    status->addWidget(m_fileLabel, 1, 0);
    status->addWidget(m_file, 1, 1);
    m_grid->addLayout(status, 1, 0);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_scriptTabs = new QTabWidget(m_splitter);
    m_scriptTabs->setObjectName(QStringLiteral("tabWidgetScript"));
    m_mainScriptTab = new QWidget;
    m_mainScriptTab->setObjectName(QStringLiteral("tabMainScript"));
    auto *mainLayout = new QVBoxLayout(m_mainScriptTab);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    // The bare Scintilla widget is used, so every setting and query goes through SendScintilla
    // messages.
    m_editor = new QsciScintillaBase(m_mainScriptTab);
    m_editor->setObjectName(QStringLiteral("sciEditBase"));
    mainLayout->addWidget(m_editor);
    m_scriptTabs->addTab(m_mainScriptTab, QCoreApplication::translate(ctx, "Main Script"));
    m_externalTab = new QWidget;
    m_externalTab->setObjectName(QStringLiteral("tabExternalScripts"));
    m_externalGrid = new QGridLayout(m_externalTab);
    m_externalGrid->setObjectName(QStringLiteral("gridLayoutExt"));
    m_scriptTabs->addTab(m_externalTab, QCoreApplication::translate(ctx, "External Scripts"));

    m_outputTabs = new QTabWidget(m_splitter);
    m_outputTabs->setObjectName(QStringLiteral("tabWidgetOutput"));
    m_stdOut = newOutputView(nullptr, "plainTextEditStdOut");
    m_outputTabs->addTab(m_stdOut, QCoreApplication::translate(ctx, "StdOut"));
    m_stdErr = newOutputView(nullptr, "plainTextEditStdErr");
    m_outputTabs->addTab(m_stdErr, QCoreApplication::translate(ctx, "StdErr"));
    // A script may print far faster than a text view takes lines one by
    // one: its output goes in in batches, bounded in lines and characters.
    m_stdOutBatch = new TorkBatchedLog(m_stdOut, MaxBatchLines, this, MaxBatchChars);
    m_stdErrBatch = new TorkBatchedLog(m_stdErr, MaxBatchLines, this, MaxBatchChars);
    connect(m_stdOutBatch, &TorkBatchedLog::flushed, this, [this] { scheduleScrollToEnd(m_stdOut); });
    connect(m_stdErrBatch, &TorkBatchedLog::flushed, this, [this] { scheduleScrollToEnd(m_stdErr); });
    m_messagesTab = new QWidget;
    m_messagesTab->setObjectName(QStringLiteral("tabMessages"));
    auto *messages = new QGridLayout(m_messagesTab);
    m_hideStatus = new QCheckBox(QCoreApplication::translate(ctx, "Don't add TM_STATUS messages"), m_messagesTab);
    m_hideStatus->setObjectName(QStringLiteral("checkBoxHideInfoMsg"));
    m_clear = new QPushButton(QCoreApplication::translate(ctx, "Clear"), m_messagesTab);
    m_clear->setObjectName(QStringLiteral("pushButtonClear"));
    // This view sits inside the messages page next to the check box and the Clear button, so it
    // gets that page as its parent instead of becoming a tab itself.
    m_messages = newOutputView(m_messagesTab, "plainTextEditMessages");
    messages->addWidget(m_hideStatus, 0, 0);
    messages->addWidget(m_clear, 0, 1);
    messages->addWidget(m_messages, 1, 0, 1, 2);
    m_outputTabs->addTab(m_messagesTab, QCoreApplication::translate(ctx, "TorkMessages"));
    m_compiler = newOutputView(nullptr, "plainTextEditCompiler");
    m_outputTabs->addTab(m_compiler, QCoreApplication::translate(ctx, "Compiler Output"));
    m_download = newOutputView(nullptr, "plainTextEditDownload");
    m_outputTabs->addTab(m_download, QCoreApplication::translate(ctx, "Download / Drive Output"));
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    m_grid->addWidget(m_splitter, 2, 0);

    m_scriptTabs->setCurrentIndex(0);
    // Tabs are addressed by position elsewhere: 0 is StdOut, 1 StdErr, 2 the messages, 3 the
    // compiler and 4 the download output. A tab inserted before the end shifts those numbers.
    m_outputTabs->setCurrentIndex(4);
}

// Configures the editor from the general to the particular: code page, lexer and base font first,
// then colours, and last the fold margin with its markers. Later settings overwrite earlier ones
// for the same style, so the groups cannot be swapped freely.
void TorkContentPythonEditor::setupEditor()
{
    Sci *e = m_editor;
    // UTF-8 inside the editor, whatever the file's encoding.
    e->SendScintilla(Sci::SCI_SETCODEPAGE, long(Sci::SC_CP_UTF8));
    // Copies the default style over all the others, which would wipe colours set before it.
    e->SendScintilla(Sci::SCI_STYLECLEARALL);
    e->SendScintilla(Sci::SCI_SETLEXER, long(Sci::SCLEX_PYTHON));
    e->SendScintilla(Sci::SCI_SETKEYWORDS, uintptr_t(0),
                     "and assert break class continue def del elif else except exec finally for from global if "
                     "import in is lambda not or pass print raise return try while yield None True False");
    const QByteArray font = QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toUtf8();
    // The font is set for each style separately because the copy of the default style has already
    // been made. The byte array stays alive through the loop, so its pointer is valid for every
    // call.
    for (int style = 0; style < 256; ++style) {
        e->SendScintilla(Sci::SCI_STYLESETFONT, uintptr_t(style), font.constData());
        e->SendScintilla(Sci::SCI_STYLESETSIZE, uintptr_t(style), long(10));
    }
    // Measured after the font is set, so that the width fits the digits really drawn: room for
    // line numbers up to 99999.
    const long width = e->SendScintilla(Sci::SCI_TEXTWIDTH, uintptr_t(Sci::STYLE_LINENUMBER), "99999");
    e->SendScintilla(Sci::SCI_SETMARGINWIDTHN, 0UL, width);
    e->SendScintilla(Sci::SCI_STYLESETBACK, uintptr_t(Sci::STYLE_LINENUMBER), bgr(0xFFFFFF));
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(Sci::STYLE_LINENUMBER), bgr(0x0076C8));
    e->SendScintilla(Sci::SCI_SETTABWIDTH, 4UL);
    e->SendScintilla(Sci::SCI_SETFONTQUALITY, long(Sci::SC_EFF_QUALITY_LCD_OPTIMIZED));
    // Starts with a narrow scroll range and lets tracking widen it to the longest line shown;
    // without tracking the range would stay at 200 pixels.
    e->SendScintilla(Sci::SCI_SETSCROLLWIDTH, 200UL);
    e->SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(CommentLine), bgr(0x008000));
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(Number), bgr(0x008000));
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(DoubleString), bgr(0x408000));
    e->SendScintilla(Sci::SCI_STYLESETITALIC, uintptr_t(DoubleString), 1L);
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(SingleString), bgr(0x008080));
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(Keyword), bgr(0x000080));
    e->SendScintilla(Sci::SCI_STYLESETBOLD, uintptr_t(Keyword), 1L);
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(TripleSingle), bgr(0x800080));
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(DefName), bgr(0x808000));
    e->SendScintilla(Sci::SCI_STYLESETBOLD, uintptr_t(Operator), 1L);
    e->SendScintilla(Sci::SCI_STYLESETFORE, uintptr_t(Sci::STYLE_INDENTGUIDE), bgr(0x808080));
    e->SendScintilla(Sci::SCI_SETINDENTATIONGUIDES, long(Sci::SC_IV_LOOKBOTH));
    e->SendScintilla(Sci::SCI_SETMULTIPLESELECTION, 1UL);
    // Without this, typing would change only the main selection even though several can be made.
    e->SendScintilla(Sci::SCI_SETADDITIONALSELECTIONTYPING, 1UL);
    e->SendScintilla(Sci::SCI_SETVIEWWS, long(Sci::SCWS_VISIBLEALWAYS));
    // Makes the lexer work out fold levels; the fold margin below would have no fold points to
    // show without them.
    e->SendScintilla(Sci::SCI_SETPROPERTY, "fold", "1");
    e->SendScintilla(Sci::SCI_SETFOLDMARGINCOLOUR, 1UL, bgr(0xD0D0FF));
    e->SendScintilla(Sci::SCI_SETFOLDMARGINHICOLOUR, 1UL, bgr(0xD0FFD0));
    e->SendScintilla(Sci::SCI_SETMARGINTYPEN, 2UL, long(Sci::SC_MARGIN_SYMBOL));
    e->SendScintilla(Sci::SCI_SETMARGINWIDTHN, 2UL, 24L);
    // Margin 2 shows only the folder markers. Being sensitive, it reports clicks, which
    // scintillaMarginClicked turns into folding; the number 2 must stay the same in both places.
    e->SendScintilla(Sci::SCI_SETMARGINMASKN, 2UL, long(Sci::SC_MASK_FOLDERS));
    e->SendScintilla(Sci::SCI_SETMARGINSENSITIVEN, 2UL, 1L);
    const struct {
        int marker;
        int symbol;
    } markers[] = {
        {Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_BOXMINUS},
        {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_BOXPLUS},
        {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARK_VLINE},
        {Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARK_LCORNER},
        {Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARK_BOXPLUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARK_BOXMINUSCONNECTED},
        {Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARK_TCORNER},
    };
    // One symbol for each position in the fold tree, white on grey: a boxed minus for an open
    // block, a boxed plus for a closed one, and lines and corners that join them.
    for (const auto &m : markers) {
        e->SendScintilla(Sci::SCI_MARKERDEFINE, uintptr_t(m.marker), long(m.symbol));
        e->SendScintilla(Sci::SCI_MARKERSETFORE, uintptr_t(m.marker), bgr(0xFFFFFF));
        e->SendScintilla(Sci::SCI_MARKERSETBACK, uintptr_t(m.marker), bgr(0x808080));
    }
    e->setFocus();
}

// --- set-up -------------------------------------------------------------------

bool TorkContentPythonEditor::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // Set before anything else is built, because the toolbar, the default script name and the
    // handling of messages all branch on it.
    m_driveMode = moduleType() == kDriveType;
    m_toolBar = new QToolBar(m_toolbarFrame);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The mode adds its own actions to the toolbar first; the file actions shared by both modes
    // follow after them.
    if (m_driveMode)
        setupDriveMode();
    else
        setupAutomationMode();
    m_toolBar->addAction(m_actionNew);
    m_toolBar->addAction(m_actionOpen);
    m_toolBar->addAction(m_actionSaveAs);
    m_toolBar->addAction(m_actionLocation);
    m_scriptTabs->setCurrentIndex(0);
    m_outputTabs->setCurrentIndex(0);
    // The editor and the watcher stay unconnected until the file name arrives in handleProperty,
    // so filling the panel for the first time starts no save and no reload.
    m_connectNotificationsPending = true;
    sendRequest(TM_GETPROPERTY, AutomationKeys::Script);
    sendRequest(TM_GETPROPERTY, AutomationKeys::ScriptFileName);
    return ok;
}

void TorkContentPythonEditor::setupAutomationMode()
{
    m_menuGrid->addWidget(m_toolBar, 2, 0, 1, 2);
    for (QAction *a : {m_actionPlay, m_actionStop, m_actionListen, m_actionRecord})
        m_toolBar->addAction(a);
    newShortcut(QKeySequence(Qt::Key_F5), [this] { on_actionPlay_triggered(); });
    newShortcut(QKeySequence(Qt::Key_Escape), [this] { on_actionStop_triggered(); });
    // The last tabs are removed, so the positions 0 to 2 used for StdOut, StdErr and messages stay
    // valid. removeTab does not delete the page, and both pointers can still be used.
    m_outputTabs->removeTab(m_outputTabs->indexOf(m_download));
    m_outputTabs->removeTab(m_outputTabs->indexOf(m_compiler));

    // A click carries no row number, so the mappers translate the button pressed into its index.
    // One slot then serves all rows of the same kind.
    m_runMapper = new QSignalMapper(this);
    m_chooseMapper = new QSignalMapper(this);
    for (int i = 0; i < ExternalScripts; ++i) {
        auto *run = new QPushButton(tr("Run .py file %1").arg(i + 1), m_externalTab);
        run->setObjectName(QStringLiteral("pushButtonRun%1").arg(i));
        auto *edit = new QLineEdit(m_externalTab);
        edit->setObjectName(QStringLiteral("lineEditExternal%1").arg(i));
        auto *choose = new QToolButton(m_externalTab);
        choose->setObjectName(QStringLiteral("toolButtonChoose%1").arg(i));
        choose->setText(QStringLiteral("..."));
        m_externalGrid->addWidget(run, i, 0);
        m_externalGrid->addWidget(edit, i, 1);
        m_externalGrid->addWidget(choose, i, 2);
        m_runMapper->setMapping(run, i);
        m_chooseMapper->setMapping(choose, i);
        connect(run, &QPushButton::clicked, m_runMapper, qOverload<>(&QSignalMapper::map));
        connect(choose, &QToolButton::clicked, m_chooseMapper, qOverload<>(&QSignalMapper::map));
        // Play being pressed stands for a running script, and the widgets that must not be used
        // meanwhile hang on its toggled signal. Code that changes the running state needs only to
        // set Play.
        connect(m_actionPlay, &QAction::toggled, run, &QWidget::setDisabled);
        m_runButtons.append(run);
        m_externalScriptEdits.append(edit);
        m_chooseButtons.append(choose);
    }
    m_externalGrid->setRowStretch(ExternalScripts, 1);
    connect(m_runMapper, &QSignalMapper::mappedInt, this, &TorkContentPythonEditor::runExternalScript);
    connect(m_chooseMapper, &QSignalMapper::mappedInt, this, &TorkContentPythonEditor::chooseExternalScriptPath);
    connect(m_actionPlay, &QAction::toggled, m_actionRecord, &QAction::setDisabled);
    connect(m_actionPlay, &QAction::toggled, m_actionPlay, &QAction::setDisabled);
    connect(m_actionPlay, &QAction::toggled, m_actionStop, &QAction::setEnabled);
    connect(m_actionPlay, &QAction::toggled, this, &TorkContentPythonEditor::setScriptTextReadOnly);
    // toggled is sent only on a change, so Play is switched on and off once to run all the
    // connections above. Afterwards Play and Record are enabled, Stop is disabled and the editor
    // can be written to.
    m_actionPlay->setChecked(true);
    m_actionPlay->setChecked(false);
    m_actionStop->setChecked(true);
    m_actionListen->setChecked(false);
    m_actionRecord->setChecked(false);
    // Comes after the rows are built, because handleProperty drops an answer for a row that does
    // not exist yet.
    for (int i = 0; i < ExternalScripts; ++i)
        sendRequest(TM_GETPROPERTY, QStringLiteral("ExternalScript%1").arg(i));
}

// --- files ---------------------------------------------------------------------

QString TorkContentPythonEditor::defaultScriptName() const
{
    return m_driveMode ? QStringLiteral("DriveScript.py") : QStringLiteral("AutomationScript.py");
}

QString TorkContentPythonEditor::scriptFilePath() const
{
    return m_file->text().trimmed();
}

QString TorkContentPythonEditor::scriptText() const
{
    const long length = m_editor->SendScintilla(Sci::SCI_GETLENGTH);
    // The length counts bytes, not characters, and Scintilla writes a closing zero byte after the
    // text. The extra byte makes room for it and is cut off again below.
    QByteArray bytes(int(length) + 1, '\0');
    m_editor->SendScintilla(Sci::SCI_GETTEXT, static_cast<unsigned long>(length + 1),
                            static_cast<void *>(bytes.data()));
    bytes.resize(int(length));
    // Callers get plain line feeds whatever the file uses; saveScript puts the file's own line
    // ends back.
    return QString::fromUtf8(bytes).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void TorkContentPythonEditor::setScriptText(const QString &text)
{
    // Scintilla ignores a new text while it is read-only, as it is during a run. The lock is
    // lifted for the change and then put back as it was, so a reload during a run works and the
    // editor stays locked.
    const bool readOnly = m_editor->SendScintilla(Sci::SCI_GETREADONLY) != 0;
    m_editor->SendScintilla(Sci::SCI_SETREADONLY, 0UL);
    m_editor->SendScintilla(Sci::SCI_SETTEXT, text.toUtf8().constData());
    m_editor->SendScintilla(Sci::SCI_SETREADONLY, readOnly ? 1UL : 0UL);
}

void TorkContentPythonEditor::setScriptPath(const QString &path)
{
    QString name = path;
    // An empty path selects the default name, so the field does not stay empty. Other paths are
    // passed through makeRelativeToCurrentDir before they are shown.
    if (name.isEmpty())
        name = defaultScriptName();
    else
        makeRelativeToCurrentDir(name);
    m_file->setText(name.trimmed());
    // From here on "can undo" means "edited since the last load or save", which ensureSaved relies
    // on. It also means that Undo does not reach back past a save.
    m_editor->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
}

bool TorkContentPythonEditor::loadScript(const QString &path, bool showErrors, bool noBackup)
{
    // Tells scintillaModified that the coming change is not typing; otherwise each load would
    // start the save timer. Every way out of this method must reset it, or later edits would never
    // be saved.
    m_reloading = true;
    const QString absolute = absoluteScriptPath(path);
    QFile file(absolute);
    // The tests run from left to right, so only a regular file is opened; a directory or a pipe is
    // turned away first.
    if (path.isEmpty() || !QFileInfo(absolute).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (showErrors)
            torkPrompt().warning(this, kTitle, tr("Cannot read file %1:\n%2.").arg(path, file.errorString()));
        m_reloading = false;
        return false;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const QByteArray bytes = file.readAll();
    file.close();
    QTextCodec::ConverterState state;
    // Strict UTF-8 first: a single invalid byte makes the whole file count as Latin-1, which can
    // represent every byte. The decoder drops a byte order mark, so the editor does not show it.
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    m_fileIsLatin1 = state.invalidChars > 0;
    if (m_fileIsLatin1)
        text = QString::fromLatin1(bytes);
    // Written back the way it came: byte order mark and line ends.
    m_fileHasBom = !m_fileIsLatin1 && bytes.startsWith("\xEF\xBB\xBF");
    // One such line end is enough: a file with mixed line ends is written back with all of them as
    // carriage return and line feed.
    m_fileHasCrLf = bytes.contains("\r\n");
    setScriptText(text);
    QApplication::restoreOverrideCursor();
    // Comes after the text is set, because it empties the undo buffer; the other way round, Undo
    // would bring back the text of the previous file.
    setScriptPath(path);
    // The copy holds the bytes as read, before any edit. Reloads after an outside change pass
    // noBackup, so the copy made on opening survives them.
    if (!noBackup)
        writeFileBytes(absolute + QStringLiteral(".bak"), bytes); // best effort
    m_reloading = false;
    return true;
}

// Writes the given text, or the editor's own when the text is empty, and with adoptPath makes the
// path the current one. The form in which the file was read (encoding, byte order mark, line ends)
// is taken from the three m_file flags, so a save changes only what was edited.
bool TorkContentPythonEditor::saveScript(const QString &path, bool showErrors, const QString &text, bool adoptPath)
{
    const QString absolute = absoluteScriptPath(path);
    // Writes to a temporary file that commit renames into place, so the old script stays whole
    // when a step fails.
    QSaveFile file(absolute);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        if (showErrors)
            torkPrompt().warning(this, kTitle, tr("Cannot write file %1:\n%2.").arg(path, file.errorString()));
        return false;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const QString content = text.isEmpty() ? scriptText() : text;
    // Written back in the encoding it was read in, while Latin-1 can carry it.
    if (m_fileIsLatin1 && !fitsLatin1(content))
        m_fileIsLatin1 = false;
    QString lines = content;
    // Existing pairs are reduced to a line feed first; replacing directly would turn "\r\n" into
    // "\r\r\n".
    if (m_fileHasCrLf)
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes = m_fileIsLatin1 ? lines.toLatin1() : lines.toUtf8();
    // Decoding removed the mark, so it is put back here. It belongs to UTF-8 only and would be
    // three stray characters in a Latin-1 file.
    if (m_fileHasBom && !m_fileIsLatin1)
        bytes.prepend("\xEF\xBB\xBF");
    // A short write ends the chain before commit, so an incomplete file is not renamed over the
    // old one.
    const bool written = file.write(bytes) == bytes.size() && file.commit();
    // Restored before a warning can open, so the message box does not appear under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
        file.cancelWriting();
        if (showErrors)
            torkPrompt().warning(this, kTitle, tr("Cannot write to file %1:\n%2.").arg(path, file.errorString()));
        return false;
    }
    // Adopting also empties the undo buffer and so marks the text as saved, which is why it waits
    // until the write has succeeded.
    if (adoptPath)
        setScriptPath(path);
    return true;
}

void TorkContentPythonEditor::watchScriptFile(bool on)
{
    // Dropping whatever was watched before means that at most one file is watched, even after the
    // path has changed.
    const QStringList watched = m_fileWatcher->files();
    if (!watched.isEmpty())
        m_fileWatcher->removePaths(watched);
    const QString path = absoluteScriptPath(scriptFilePath());
    // The watcher can take only an existing path, so for a missing file the panel stays without a
    // watch until a later call.
    if (on && !path.isEmpty() && QFileInfo::exists(path))
        m_fileWatcher->addPath(path);
}

bool TorkContentPythonEditor::saveNow(bool showErrors)
{
    // The pending save is covered by this one. The watch is lifted while the file is replaced,
    // because the panel would otherwise take its own write for an outside change and reload.
    m_saveTimer->stop();
    watchScriptFile(false);
    const bool ok = saveScript(scriptFilePath(), showErrors, scriptText(), true);
    watchScriptFile(true);
    return ok;
}

bool TorkContentPythonEditor::ensureSaved()
{
    // The undo buffer is emptied at each load and save, so anything in it is an edit that has not
    // reached the file.
    if (m_editor->SendScintilla(Sci::SCI_CANUNDO) != 0) {
        m_saveTimer->stop();
        if (!saveScript(scriptFilePath(), true, scriptText(), true))
            return false;
    }
    if (!scriptFilePath().isEmpty() && QFileInfo::exists(absoluteScriptPath(scriptFilePath())))
        return true;
    on_actionOpen_triggered();
    return !scriptFilePath().isEmpty();
}

void TorkContentPythonEditor::silentSave()
{
    saveNow(false);
    holdStatus(true);
    showStatusText(tr("Changes saved"));
}

void TorkContentPythonEditor::silentReloadExternalChanges()
{
    // The version on disk wins: a save still pending would write the editor's older text over what
    // the other program has just stored.
    m_saveTimer->stop();
    // When a hook is set, it is called with 1 before the first read and with 2 before the second,
    // so its owner can act between the two.
    if (m_reloadReadHook)
        m_reloadReadHook(1);
    bool ok = loadScript(scriptFilePath(), false, true);
    // A writer that empties the file first may not have written it yet.
    if (!ok || scriptText().trimmed().isEmpty()) {
        if (m_reloadReadHook)
            m_reloadReadHook(2);
        ok = loadScript(scriptFilePath(), false, true);
    }
    // A file replaced by another program is no longer watched.
    watchScriptFile(true);
    holdStatus(true);
    showStatusText(ok ? tr("Script modified by external editor")
                      : tr("Warning: could not load modified script, please try again"));
}

void TorkContentPythonEditor::scintillaModified(int, int modificationType, const char *, int, int, int, int, int, int,
                                                int)
{
    // Scintilla also reports styling, folding and the like here; only inserted or deleted text
    // counts as an edit. Changes made by a load are left out through m_reloading.
    if (m_reloading || !(modificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    showStatusText(tr("Script modified..."));
    m_saveTimer->start();
}

void TorkContentPythonEditor::scintillaMarginClicked(int position, int, int margin)
{
    // Margin 2 is the fold margin that setupEditor makes clickable; clicks in other margins do
    // nothing.
    if (margin != 2)
        return;
    const long line = m_editor->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    m_editor->SendScintilla(Sci::SCI_TOGGLEFOLD, static_cast<unsigned long>(line));
}

void TorkContentPythonEditor::on_actionNew_triggered()
{
    if (torkPrompt().warning(this, tr("New Script"), tr("Any unsaved changes will be lost. Are you sure?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    watchScriptFile(false);
    setScriptPath(QString());
    // A new file is written as UTF-8, whatever the last one was read as.
    m_fileIsLatin1 = false;
    m_fileHasBom = false;
    m_fileHasCrLf = false;
    // Setting the text below is not an edit by the user, so no save may be started by it.
    m_reloading = true;
    // The path was set before the text, so the undo buffer is emptied a second time; otherwise
    // Undo could bring the previous script back under the new name.
    if (m_driveMode) {
        QString text;
        DriveScriptPreprocessor::toPcScript(text);
        setScriptText(text);
        m_editor->SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
    }
    m_reloading = false;
    watchScriptFile(true);
}

void TorkContentPythonEditor::on_actionOpen_triggered()
{
    const QString file =
        torkPrompt().getOpenFileName(this, tr("Open Script"), scriptFilePath(), tr("Python Script File (*.py)"));
    if (file.isEmpty())
        return;
    // The old file must not trigger a reload while the new one is being read and made current.
    watchScriptFile(false);
    if (loadScript(file, true, false))
        watchScriptFile(true);
}

void TorkContentPythonEditor::on_actionSaveAs_triggered()
{
    const QString file = torkPrompt().getSaveFileName(this, tr("Save Script"), absoluteScriptPath(scriptFilePath()),
                                                      tr("Script Files (*.py)"));
    if (file.isEmpty())
        return;
    // The text is written at once, and the path changes with it, so the pending save has nothing
    // left to do. The watch then moves to the new file.
    m_saveTimer->stop();
    watchScriptFile(false);
    saveScript(file, true, scriptText(), true);
    watchScriptFile(true);
}

void TorkContentPythonEditor::on_actionLocation_triggered()
{
    openTorkUrl(QUrl::fromLocalFile(currentDirPath()));
}

void TorkContentPythonEditor::setScriptTextReadOnly(bool isReadOnly)
{
    m_editor->SendScintilla(Sci::SCI_SETREADONLY, isReadOnly ? 1UL : 0UL);
}

void TorkContentPythonEditor::selectLine(int lineNo)
{
    if (lineNo < 1)
        return;
    const unsigned long line = static_cast<unsigned long>(lineNo - 1);
    const long start = m_editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
    const long end = m_editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, line);
    // Scintilla answers -1 for a line beyond the end, for example when the text has been shortened
    // since the script ran.
    if (start < 0)
        return;
    m_editor->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
}

int TorkContentPythonEditor::selectedLine() const
{
    const long start = m_editor->SendScintilla(Sci::SCI_GETSELECTIONSTART);
    const long end = m_editor->SendScintilla(Sci::SCI_GETSELECTIONEND);
    // No selection gives 0, which selectLine ignores in turn. An empty line chosen by selectLine
    // also ends here, because its start and end are the same.
    if (start == end)
        return 0;
    return int(m_editor->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start))) + 1;
}

// --- status line ----------------------------------------------------------------

void TorkContentPythonEditor::showStatusText(const QString &text)
{
    m_state->setText(text);
}

void TorkContentPythonEditor::holdStatus(bool hold)
{
    if (hold) {
        // A hold keeps the colour of the status field as it is while a short notice shows. It has
        // no timer of its own: processIn ends it with the first status message that arrives after
        // more than two seconds.
        m_statusHeld = true;
        m_statusHoldTime.start();
        return;
    }
    if (!m_statusHeld)
        return;
    m_statusHeld = false;
    // Forgetting the state makes setState treat it as new; otherwise it would return at once and
    // the colour held back would never be set.
    const int previous = m_moduleState;
    m_moduleState = -1;
    setState(previous);
}

void TorkContentPythonEditor::setState(int newState)
{
    // Repeated reports of the same state stop here, so buttons and colour are touched only on a
    // change.
    if (newState == m_moduleState)
        return;
    if (m_driveMode) {
        driveStateReaction(newState);
    } else {
        // Pressing or releasing Play sends toggled, and through the connections made in
        // setupAutomationMode this also locks or unlocks the editor, Record and the run buttons.
        const bool running = newState >= 1 && newState <= 9999;
        m_actionPlay->setChecked(running);
        m_actionStop->setChecked(!running);
    }
    // During a hold only the colour waits; the buttons and m_moduleState follow the module at
    // once, so they stay right when the hold ends.
    if (!m_statusHeld)
        m_state->setStyleSheet(runtimeStatusStyleSheet(newState));
    m_moduleState = newState;
}

// --- messages -------------------------------------------------------------------

void TorkContentPythonEditor::processIn(TorkMessage msg)
{
    // Status and info texts are taken only as reports or answers. The property messages further
    // down are handled whatever their status is.
    const bool info = msg.status == TS_INFO || msg.status == TS_ANSWER;
    switch (msg.type) {
    case TM_STATUS:
        if (!info)
            return;
        // The notice shown during the hold has replaced the module's own text, so that text is
        // requested again once the hold is over.
        if (m_statusHeld && m_statusHoldTime.elapsed() > 2000) {
            holdStatus(false);
            sendRequest(TM_INFOTEXT);
        }
        setState(msg.data.toInt());
        return;
    case TM_INFOTEXT:
        if (!info)
            return;
        showStatusText(msg.data.toString());
        if (m_driveMode)
            appendText(m_download, msg.data.toString(), true);
        return;
    case TM_SCRIPT_MSG:
        if (msg.status == TS_INFO)
            handleScriptMessage(msg.data.toString());
        return;
    case TM_AUTOMATION_SNIFFER_MSG:
        // Sniffer texts feed the messages tab and the recorder, which belong to the automation
        // mode.
        if (msg.status == TS_INFO && !m_driveMode)
            handleSnifferText(msg.data.toString());
        return;
    case TM_GETPROPERTY:
    case TM_SETPROPERTY: {
        const QString text = msg.data.toString();
        // Split at the first "=", so a value may contain more of them: "ExternalScript3=a=b.py"
        // gives the value "a=b.py". Without "=" the whole text is the name and the value is empty.
        const int eq = text.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? text : text.left(eq);
        handleProperty(name, eq < 0 ? QString() : text.mid(eq + 1).trimmed());
        return;
    }
    default:
        return;
    }
}

void TorkContentPythonEditor::handleProperty(const QString &name, const QString &value)
{
    if (name == AutomationKeys::ScriptFileName) {
        // Read before setScriptPath replaces it. A name that comes back unchanged, such as the
        // echo of a request sent by this panel, must not reload the file over text being edited.
        const QString old = scriptFilePath();
        setScriptPath(value);
        const QString now = scriptFilePath();
        if (now.compare(old, Qt::CaseInsensitive) != 0) {
            watchScriptFile(false);
            if (loadScript(now, false, false)) {
                watchScriptFile(true);
            } else {
                // The named file does not exist: it gets the editor's text.
                saveScript(now, false, scriptText(), true);
                if (loadScript(now, false, false))
                    watchScriptFile(true);
            }
        }
        // Done once, with the first file name; a second connect would make each edit and each file
        // change arrive twice.
        if (m_connectNotificationsPending) {
            connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this, &TorkContentPythonEditor::scintillaModified);
            connect(m_editor, &QsciScintillaBase::SCN_MARGINCLICK, this,
                    &TorkContentPythonEditor::scintillaMarginClicked);
            connect(m_fileWatcher, &QFileSystemWatcher::fileChanged, this,
                    &TorkContentPythonEditor::silentReloadExternalChanges);
            m_connectNotificationsPending = false;
        }
    } else if (name == AutomationKeys::Script) {
        // An empty value means that the project holds no script text of its own. The request at
        // the end of migrateScriptProperty sets just this value.
        if (!value.isEmpty())
            migrateScriptProperty(value);
    } else if (!m_driveMode && name.startsWith(QLatin1String("ExternalScript"))) {
        bool ok = false;
        // The prefix "ExternalScript" has 14 characters, so "ExternalScript3" leaves "3", which is
        // row 3 counted from 0. Anything that is not the number of an existing row is ignored.
        const int row = name.mid(14).toInt(&ok);
        if (ok && row >= 0 && row < m_externalScriptEdits.size())
            m_externalScriptEdits[row]->setText(value);
    }
}

// A script text kept in the project moves to a file of its own: the
// default name, or, when a file of that name holds something else (another
// module's script, a user's file), the first free "<name>_2.py", "_3", ...
void TorkContentPythonEditor::migrateScriptProperty(const QString &text)
{
    const QString base = QFileInfo(defaultScriptName()).completeBaseName();
    QString name = defaultScriptName();
    // The loop ends at a name that is free or whose file already holds exactly this text. With a
    // different AutomationScript.py present, the next name tried is AutomationScript_2.py, then
    // _3.
    for (int n = 2;; ++n) {
        const QString path = absoluteScriptPath(name);
        if (!QFileInfo::exists(path))
            break;
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text.toUtf8())
            break;
        name = QStringLiteral("%1_%2.py").arg(base).arg(n);
    }
    // Clears what an earlier file may have left behind, so the text from the project is written as
    // UTF-8, the same form the comparison above uses.
    m_fileIsLatin1 = false;
    saveScript(name, false, text, true);
    watchScriptFile(false);
    if (loadScript(scriptFilePath(), false, false))
        watchScriptFile(true);
    sendRequest(TM_SETPROPERTY, AutomationKeys::Script + QLatin1Char('='));
    sendRequest(TM_SETPROPERTY, AutomationKeys::ScriptFileName + QLatin1Char('=') + scriptFilePath());
}

void TorkContentPythonEditor::handleScriptMessage(const QString &payload)
{
    const int comma = payload.indexOf(QLatin1Char(','));
    // The payload is "<line>,<text>". A first part that is not a number gives 0, which stands for
    // no line. Only the first comma separates, so the text may hold others.
    const int line = (comma < 0 ? payload : payload.left(comma)).trimmed().toInt();
    QString text = comma < 0 ? QString() : payload.mid(comma + 1);
    if (m_driveMode) {
        if (!text.isEmpty()) {
            if (line > 0 && text.startsWith(QLatin1String("watch:")))
                text.replace(QLatin1String("watch:"),
                             QStringLiteral("watch: %1 =").arg(m_preprocessor.watchExpression(line)));
            appendText(m_download, text, true);
        }
        // Moves the selection along with the drive's script, but only while a trace mode is on.
        if (line > 0 && m_preprocessor.traceMode() > 0)
            selectLine(line);
        return;
    }
    if (text.startsWith(QLatin1String("StdOut:"))) {
        m_stdOutBatch->append(text.mid(text.indexOf(QLatin1Char(':')) + 1), false);
    } else if (text.startsWith(QLatin1String("StdErr:"))) {
        m_stdErrBatch->append(text.mid(text.indexOf(QLatin1Char(':')) + 1), false);
        // The line number refers to the script that was started. When an external script fails,
        // the same line of the text in the editor has nothing to do with it and is not selected.
        if (line >= 1 && scriptFilePath() == m_runningScriptPath)
            selectLine(line);
        m_outputTabs->setCurrentIndex(1);
    }
}

void TorkContentPythonEditor::handleSnifferText(const QString &text)
{
    // The check box affects the view only; a hidden message can still be recorded below.
    if (!(m_hideStatus->isChecked() && text.contains(QLatin1String("TM_STATUS:"))))
        appendText(m_messages, text, true);
    if (m_actionRecord->isChecked())
        recordRequest(text);
}

void TorkContentPythonEditor::recordRequest(const QString &snifferText)
{
    // The request is what follows the first arrow. Without an arrow it is empty, fails the next
    // test, and nothing is recorded.
    const int arrow = snifferText.indexOf(QLatin1String(" -> "));
    QString request = arrow < 0 ? QString() : snifferText.mid(arrow + 4);
    if (!request.contains(QLatin1String("TS_REQUEST")))
        return;
    if (request.endsWith(QLatin1Char(':')))
        request.chop(1);
    // From "x -> m:TS_REQUEST:" this makes ret = TorkSendMsg(":m:TS_REQUEST", "b"). The request is
    // escaped, so quotes and line breaks in a message stay inside the literal and the recorded
    // line remains one statement.
    const QByteArray line = QStringLiteral("ret = TorkSendMsg(\":%1\", \"b\")\n").arg(pythonQuoted(request)).toUtf8();
    // The size is that of the UTF-8 bytes, as Scintilla expects, not the number of characters. The
    // text goes to the end of the script and leaves the cursor alone, and it counts as an edit, so
    // it gets saved like typing.
    m_editor->SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(line.size()), line.constData());
    // Scrolling down by the number of all lines reaches the end from any position, since Scintilla
    // stops at the last one.
    const long lines = m_editor->SendScintilla(Sci::SCI_GETLINECOUNT);
    m_editor->SendScintilla(Sci::SCI_LINESCROLL, 0UL, lines);
}

// --- automation mode ------------------------------------------------------------

void TorkContentPythonEditor::on_actionPlay_triggered()
{
    // Ends a notice still on show, so that the colour follows the module's state from the start of
    // the run.
    holdStatus(false);
    m_actionStop->setChecked(false);
    // Only edits not yet written are saved: starting an unchanged file
    // leaves its bytes alone.
    const bool unsaved = m_saveTimer->isActive() || !QFileInfo(absoluteScriptPath(scriptFilePath())).isFile();
    // A file missing from disk is written even without edits, because the request below names a
    // path and the module needs a file there.
    if (unsaved && !saveNow(true)) {
        // Nothing starts: the action must not stay pressed and disabled.
        m_actionPlay->setChecked(false);
        m_actionStop->setChecked(true);
        return;
    }
    // Kept for handleScriptMessage, which compares it with the path in the editor before it
    // selects a failing line.
    m_runningScriptPath = scriptFilePath();
    // The editor is read-only during a run, so recorded lines could not be added. setChecked sends
    // no triggered signal, so listening itself goes on.
    m_actionRecord->setChecked(false);
    // Flushed before clearing: lines of the previous run still waiting in a batch would otherwise
    // show up among the output of the new one.
    m_stdOutBatch->flush();
    m_stdErrBatch->flush();
    m_stdOut->clear();
    m_stdErr->clear();
    m_messages->clear();
    // "1," followed by the path starts a script and "0" stops it. The path is made absolute here,
    // while an external script is sent with the path as entered in its row.
    sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("1,") + absoluteScriptPath(scriptFilePath()));
    m_scriptTabs->setCurrentIndex(0);
    m_outputTabs->setCurrentIndex(0);
}

void TorkContentPythonEditor::on_actionStop_triggered()
{
    sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("0"));
}

void TorkContentPythonEditor::runExternalScript(int index)
{
    if (index < 0 || index >= m_externalScriptEdits.size())
        return;
    const QString path = m_externalScriptEdits.at(index)->text().trimmed();
    if (path.isEmpty())
        return;
    // Marks the external file as the running one. Unlike Play, this leaves the output views as
    // they are, so new output is added below the old.
    m_runningScriptPath = path;
    sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("1,") + path);
    m_outputTabs->setCurrentIndex(0);
}

void TorkContentPythonEditor::chooseExternalScriptPath(int index)
{
    if (index < 0 || index >= m_externalScriptEdits.size())
        return;
    QString file =
        torkPrompt().getOpenFileName(this, tr("External Script %1").arg(index + 1),
                                     m_externalScriptEdits.at(index)->text(), tr("Python Script File (*.py)"));
    if (file.isEmpty())
        return;
    // Stored relative to the current directory in the same way as the main script's path. The
    // choice reaches the project only through saveToProject.
    makeRelativeToCurrentDir(file);
    m_externalScriptEdits[index]->setText(file);
}

void TorkContentPythonEditor::on_actionListen_triggered(bool checked)
{
    sendRequest(TM_SNIFFER_SET, checked);
    if (checked)
        m_outputTabs->setCurrentIndex(2);
}

void TorkContentPythonEditor::on_actionRecord_triggered(bool checked)
{
    if (!checked)
        return;
    // setChecked does not send triggered, so on_actionListen_triggered is not run and the sniffer
    // has to be switched on by a request of its own. Recording depends on it, as recordRequest is
    // fed from sniffer texts.
    m_actionListen->setChecked(true);
    sendRequest(TM_SNIFFER_SET, true);
    m_outputTabs->setCurrentIndex(2);
}

void TorkContentPythonEditor::on_pushButtonClear_clicked()
{
    m_messages->clear();
}

QString TorkContentPythonEditor::saveToProject()
{
    sendRequest(TM_SETPROPERTY, AutomationKeys::ScriptFileName + QLatin1Char('=') + scriptFilePath());
    if (!m_driveMode) {
        // The rows are sent under the same numbered names that setupAutomationMode asks for,
        // including empty ones, so a path that was cleared is cleared in the project too.
        for (int i = 0; i < m_externalScriptEdits.size(); ++i)
            sendRequest(TM_SETPROPERTY,
                        QStringLiteral("ExternalScript%1=").arg(i) + m_externalScriptEdits.at(i)->text());
    }
    // Edits of the last second are written now instead of waiting for the timer, so the script
    // file is not left behind the project that names it.
    if (m_saveTimer->isActive())
        silentSave();
    return QString();
}
