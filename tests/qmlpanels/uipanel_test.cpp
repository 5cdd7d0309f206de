// The user panel offscreen on a real project document, with real scenes
// in a QML2 folder below a temporary project folder: start on
// "projectloaded", loading and reloading the scene and its failures,
// migration of a QML folder of the older generation, design mode, Start,
// Stop and the status button, message routing, GUI modes, saving, and the
// data-object table commands (clipboard, drops onto the scene, clone,
// change node ID, column resizing).
#include "app/prompt/torkscriptedprompt.h"
#include "models/objectroles.h"
#include "project/model/torkdommodel.h"
#include "project/torktyperegistry.h"
#include "qmlpanels/uipanel/qmlpaneltypes.h"
#include "qmlpanels/uipanel/torkcontentuipanel.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The lambda is handed over during static initialisation, before main() starts. The tests below
// compare messages by their type names and pass TorkMessage through signals.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// The scene files are read from the source tree, whose place comes from the environment, so the
// tests do not depend on the folder they are started in.
QString dataPath(const QString &name)
{
    return qEnvironmentVariable("TORKWIN_SOURCE_DIR") + QStringLiteral("/tests/qmlpanels/data/") + name;
}

// Builds one stored object with sub-index 00, so index 6040 on the default node 1 is later found
// as 001.6040h.00h. The texts go into the attributes unescaped and must not hold quotes, "<" or
// "&". The status 1 with "read ok" gives the saving test something to clear.
QString object(const char *index, const char *format, const char *instances, const char *value, const char *node = "1")
{
    return QStringLiteral("<CANopenObject nodeId=\"%1\" index=\"%2\" subIndex=\"00\" name=\"Obj%2\" objectType=\"7\" "
                          "dataType=\"0007\" accessType=\"rw\" actualValue=\"%3\" torkUiFormat=\"%4\" "
                          "dynamicUiInstances=\"%5\" torkStatus=\"1\" torkStatusTxt=\"read ok\"/>")
        .arg(QLatin1String(node), QLatin1String(index), QLatin1String(value), QLatin1String(format),
             QLatin1String(instances));
}

// The two objects differ in shape, update rule and position, so a test can tell from the scene's
// list which one an entry belongs to. Their values are hexadecimal texts that are passed on as
// text, not as numbers.
const QString kTwoObjects = object("6040", "shape:dial;updates:r,w", "dial,1,1", "0x1A2B")
    + object("6041", "shape:label;updates:r500", "label,2,2", "0x0637");

// Collects what the panel sends. texts() puts the source before the message, as in
// "GUI>TM_START:TS_REQUEST", because several tests tell button requests from model requests by the
// source alone.
struct Sent {
    QList<TorkMessage> messages;
    QStringList texts() const
    {
        QStringList out;
        for (const TorkMessage &m : messages)
            out.append(m.source() + QLatin1Char('>') + m.toString());
        return out;
    }
};

class UiPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old folder is noted before the assertion, since TearDown also runs after a fatal
        // failure here and restores it. The panel is not told a project path, so the temporary
        // folder has to be the current one for its QML2 folder to be found.
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(project.isValid());
        QDir::setCurrent(project.path());
    }
    void TearDown() override
    {
        // The panel goes first, while the model it is bound to and the message list its signal
        // writes to still exist. Members are destroyed in reverse order, so without this the list
        // would die before the panel. Leaving the temporary folder afterwards lets it be removed
        // on platforms that lock the current folder.
        panel.reset();
        QDir::setCurrent(oldCurrent);
    }

    // The scene files of the test data in QML2/ (or another folder).
    void provideScene(const QString &folder = QStringLiteral("QML2"))
    {
        // QFile::copy() does not overwrite an existing file, and its result is not checked. A test
        // that wants other contents under one of these names must remove the file first.
        QDir().mkpath(project.path() + QLatin1Char('/') + folder);
        for (const char *name : {"TorkUiMain.qml", "Locked.qml", "Broken.qml", "Faulty.qml"})
            QFile::copy(dataPath(QStringLiteral("scene/") + QLatin1String(name)),
                        project.path() + QLatin1Char('/') + folder + QLatin1Char('/') + QLatin1String(name));
    }

    // A panel bound to a module of the type whose docs hold the given texts.
    void bind(const QString &docs, const QString &type = QStringLiteral("uipanel"), int guiMode = 0)
    {
        // The docs are inserted as raw XML, so they must be well-formed. The type decides between
        // the plain panel and the node panel.
        QDomDocument doc;
        const QString text = QStringLiteral("<TorkwinProject>\n <module label=\"Home\" type=\"project\">\n"
                                            "  <module label=\"Panel\" type=\"%1\"><docs>%2</docs></module>\n"
                                            " </module>\n</TorkwinProject>\n")
                                 .arg(type, docs);
        ASSERT_TRUE(doc.setContent(text)) << text.toStdString();
        // This replaces the model of an earlier call while an earlier panel would still be bound
        // to it. A test that binds a second time must therefore call panel.reset() before.
        model = std::make_unique<TorkDomModel>(doc);
        panel = std::make_unique<TorkContentUiPanel>();
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.messages.append(m); });
        // The inner index is the "Home" module and its first child is "Panel", the module the
        // panel is bound to. The label "Panel" is also the source that status() uses.
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, model->index(0, 0)), model.get()));
        panel->setGuiMode(guiMode); // as the placement does for every new panel
        // What the panel sent during the setup is dropped, so the list begins with the reaction to
        // the start notice.
        sent.messages.clear();
    }
    void start(const QString &objects = kTwoObjects, const QString &moreDocs = QString(),
               const QString &type = QStringLiteral("uipanel"), int guiMode = 0)
    {
        bind(QStringLiteral("<DynamicUi><CANopenObjectList>%1</CANopenObjectList></DynamicUi>").arg(objects) + moreDocs,
             type, guiMode);
        // The data model and the scene are built on this notice and not by the setup. A test that
        // needs the state before the start calls bind() alone.
        panel->msgIn(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, QStringLiteral("projectloaded")));
    }

    // Searches by object name and gives null for an unknown name or another type, so a renamed
    // widget in the form shows up here.
    template <class W>
    W *child(const char *name) const
    {
        return panel->findChild<W *>(QLatin1String(name));
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QPushButton *startButton() const { return child<QPushButton>("pushButtonStart"); }
    QLabel *errorLabel() const { return child<QLabel>("labelQmlError"); }
    QObject *root() const { return panel->sceneRoot(); }
    // The scene records what it was asked to create in "created", in the form
    // instance|object|properties|name|value, and the texts it received in "messages". Without a
    // scene both lists are empty, so a comparison fails in the normal way and does not crash.
    QStringList created() const { return root() ? root()->property("created").toStringList() : QStringList(); }
    QStringList sceneMessages() const { return root() ? root()->property("messages").toStringList() : QStringList(); }
    void status(int value, const QString &source = QStringLiteral("Panel"))
    {
        // The panel takes status notices from its own module and ignores others, so the default
        // source must match the module label given in bind().
        TorkMessage m(TM_STATUS, TS_INFO, value);
        m.setSource(source);
        panel->msgIn(m);
    }
    void designMode(bool on)
    {
        // setChecked() does not emit triggered(), so the slot is called by hand afterwards. Tests
        // that call trigger() on the action get both in one step.
        action("actionDesignRuntimeMode")->setChecked(on);
        panel->on_actionDesignRuntimeMode_triggered(on);
    }
    QTemporaryDir project;
    QString oldCurrent;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentUiPanel> panel;
    Sent sent;
};

} // namespace

TEST_F(UiPanel, FormStartsWithDesignToolsHiddenAndNoScene)
{
    panel = std::make_unique<TorkContentUiPanel>();
    // isVisible() is false for every child of a hidden window, so the checks on the table mean
    // something only after the panel is shown.
    panel->show();
    ASSERT_TRUE(startButton() && child<QPushButton>("pushButtonStop") && errorLabel());
    EXPECT_TRUE(startButton()->isCheckable());
    EXPECT_EQ(startButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(child<QPushButton>("pushButtonStop")->isEnabled());
    EXPECT_EQ(errorLabel()->text(), QStringLiteral("QML LOAD ERROR"));
    QStringList order;
    for (QAction *a : child<QToolBar>("toolBar")->actions())
        order.append(a->objectName());
    // This is the order in the tool bar, which the user sees, and not the order in which the
    // actions are declared.
    EXPECT_EQ(order,
              (QStringList{"actionDesignRuntimeMode", "actionReloadQml", "actionShowData", "actionPaste",
                           "actionDelete", "actionCut", "actionCopy", "actionClone", "actionChangeNodeId"}));
    for (const char *name : {"actionReloadQml", "actionShowData", "actionChangeNodeId", "actionClone", "actionPaste",
                             "actionCopy", "actionCut", "actionDelete"})
        EXPECT_FALSE(action(name)->isVisible()) << name;
    EXPECT_FALSE(panel->tableView()->isVisible());
    EXPECT_FALSE(panel->quickView() || panel->quickWidget() || panel->dataModel());
    // The value -1 stands for "no status received yet". It differs from status 0, so a first
    // notice of 0 is still handled as a change.
    EXPECT_EQ(panel->lastStatus(), -1);

    // Design mode shows the design actions; the table comes with Show Data.
    action("actionDesignRuntimeMode")->trigger();
    // trigger() flips the checkable action and emits triggered(), as a click of the user would.
    for (const char *name : {"actionReloadQml", "actionShowData", "actionChangeNodeId", "actionClone", "actionPaste",
                             "actionCopy", "actionCut", "actionDelete"})
        EXPECT_TRUE(action(name)->isVisible()) << name;
    // Paste needs no selection and is ready as soon as design mode is on, while Copy and Clone
    // wait until the table is shown.
    EXPECT_TRUE(action("actionPaste")->isEnabled());
    EXPECT_FALSE(action("actionCopy")->isEnabled());
    action("actionShowData")->trigger();
    EXPECT_TRUE(panel->tableView()->isVisible());
    EXPECT_TRUE(action("actionCopy")->isEnabled() && action("actionClone")->isEnabled());
    // Leaving design mode hides the table again.
    action("actionDesignRuntimeMode")->trigger();
    // Show Data is unchecked as well, so coming back to design mode starts with the table hidden
    // and the action agreeing with it.
    EXPECT_FALSE(action("actionShowData")->isChecked());
    EXPECT_FALSE(panel->tableView()->isVisible());
}

TEST_F(UiPanel, ProjectLoadedBuildsTheModelAndTheScene)
{
    provideScene();
    start();
    ASSERT_TRUE(root());
    EXPECT_TRUE(panel->quickView() && panel->viewContainer());
    EXPECT_FALSE(panel->quickWidget());
    EXPECT_TRUE(errorLabel()->isHidden());
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_EQ(panel->dataModel()->rowCount(), 2);
    // The entry is put together from the stored attributes: the format "shape:dial;updates:r,w"
    // arrives as the two properties shape and updates, and the id is node, index and sub-index
    // with the node padded to three digits.
    EXPECT_EQ(created(),
              (QStringList{"dial,1,1|001.6040h.00h|shape=dial,updates=r,w|Obj6040|0x1A2B",
                           "label,2,2|001.6041h.00h|shape=label,updates=r500|Obj6041|0x0637"}));
    // The notice itself reaches the scene once; no request is sent in mode 0.
    EXPECT_EQ(sceneMessages(), (QStringList{"::TM_APPLICATION_CONTROL:TS_INFO:projectloaded"}));
    EXPECT_TRUE(sent.messages.isEmpty());
    // The two lists together cover the fifteen columns 0 to 14. Among the visible ones, other
    // tests use 3 as the name, 5 as the value, 10 as the status, 11 as the format and 14 as the
    // element instances.
    for (int column : {0, 1, 2, 6, 7, 8, 9, 12})
        EXPECT_TRUE(panel->tableView()->isColumnHidden(column)) << column;
    for (int column : {3, 4, 5, 10, 11, 13, 14})
        EXPECT_FALSE(panel->tableView()->isColumnHidden(column)) << column;

    // A second notice does not rebuild the model.
    panel->dataModel()->setData(panel->dataModel()->index(0, 3), QStringLiteral("Edited"));
    // The stored project still holds "Obj6040". A rebuild from it would bring that name back, so
    // the edited name shows that the model was kept.
    panel->msgIn(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, QStringLiteral("projectloaded")));
    EXPECT_EQ(panel->dataModel()->index(0, 3).data().toString(), QStringLiteral("Edited"));
}

TEST_F(UiPanel, LoadFailuresAreShownInTheLabel)
{
    provideScene();
    // A blank file name keeps the default; a missing default is reported.
    QFile::remove(project.path() + QStringLiteral("/QML2/TorkUiMain.qml"));
    start(kTwoObjects, QStringLiteral("<QmlData><QmlFilename>   </QmlFilename></QmlData>"));
    // The stored name is trimmed before use. Three blanks leave an empty text, which does not
    // replace the default.
    EXPECT_EQ(panel->qmlFileName(), QStringLiteral("TorkUiMain.qml"));
    EXPECT_FALSE(errorLabel()->isHidden());
    EXPECT_EQ(errorLabel()->text(), QStringLiteral("QML: Cannot find file TorkUiMain.qml"));
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_TRUE(panel->viewContainer()) << "the empty host stays";

    // The first panel is destroyed before start() replaces its model.
    panel.reset();
    start(kTwoObjects, QStringLiteral("<QmlData><QmlFilename> Broken.qml </QmlFilename></QmlData>"));
    const QString text = errorLabel()->text();
    // The blanks around "Broken.qml" are trimmed as well. The message names the file and then
    // gives the engine's own error, which holds the file URL and the line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("QML: Fatal error when loading file Broken.qml,file://")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Broken.qml:5"))) << text.toStdString();
    EXPECT_FALSE(startButton()->isEnabled());

    // The file appears: the next reload succeeds.
    QFile::remove(project.path() + QStringLiteral("/QML2/Broken.qml"));
    // The configured name stays Broken.qml and just the contents are exchanged, so the same panel
    // can load it without a change of its settings. The broken file was removed first because the
    // copy would not replace it.
    QFile::copy(dataPath(QStringLiteral("scene/TorkUiMain.qml")), project.path() + QStringLiteral("/QML2/Broken.qml"));
    // Reloading by the action is accepted in design mode only, so the mode is switched on before
    // the slot is called.
    designMode(true);
    panel->on_actionReloadQml_triggered();
    EXPECT_TRUE(errorLabel()->isHidden());
    EXPECT_TRUE(root());
}

TEST_F(UiPanel, AnOlderQmlFolderIsMigratedPatchedAndLoaded)
{
    QDir().mkpath(project.path() + QStringLiteral("/QML"));
    QFile old(project.path() + QStringLiteral("/QML/TorkUiMain.qml"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // No QML2 folder is provided, so the panel has to build one from this older folder. The scene
    // keeps the last text it received in a property, which makes the converted handler observable.
    old.write("import QtQuick 1.1\r\n"
              "Item {\r\n"
              "    id: root\r\n"
              "    property string last\r\n"
              "    Connections {\r\n"
              "        target: TorkUi\r\n"
              "        onMessageStrIn: {\r\n"
              "            root.last = msgStrIn\r\n"
              "        }\r\n"
              "    }\r\n"
              "}\r\n");
    // Closing writes the buffered bytes to the disk before the panel reads the file.
    old.close();
    start();
    ASSERT_TRUE(root()) << errorLabel()->text().toStdString();
    // This shows the conversion at work: onMessageStrIn has become a function of the root object,
    // and the panel calls it with the start notice.
    EXPECT_EQ(root()->property("last").toString(), QStringLiteral("::TM_APPLICATION_CONTROL:TS_INFO:projectloaded"));
    // The earlier folder stays as it was.
    QFile again(project.path() + QStringLiteral("/QML/TorkUiMain.qml"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The name stood in the Connections block, which the conversion removes. Finding it here shows
    // that a copy was patched and not the original.
    EXPECT_TRUE(again.readAll().contains("TorkUi"));
}

TEST_F(UiPanel, ObsoleteReferencesKeepTheSceneFromLoading)
{
    provideScene();
    QFile js(project.path() + QStringLiteral("/QML2/logic.js"));
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    // The scene itself is in order and does not need this script. Its mere presence next to the
    // main file is enough, because the check reads the files of the folder and not the imports.
    js.write("function send() { TorkUi.sendMessage(\"x\") }\n");
    js.close();
    start();
    EXPECT_FALSE(root());
    EXPECT_TRUE(
        errorLabel()->text().startsWith(QStringLiteral("QML: The loaded QML files (or included .js script files) "
                                                       "use the obsolete context property TorkUi.")));
    EXPECT_FALSE(startButton()->isEnabled());
}

TEST_F(UiPanel, StatusNoticesDriveTheStartButtonAndTheObjectUpdates)
{
    provideScene();
    start();
    // The steps run in this order on one panel, and each status differs from the one before, since
    // a repeated status is ignored. Status 1000 gives a yellow running button, 1200 changes just
    // the text, 1201 brings "Running" back, and 5 turns the button green. With 2000 the button
    // reads "Error" but the updates go on; 0 ends them.
    const struct {
        int status;
        bool running;
        const char *text;
        const char *sheet;
    } steps[] = {
        {0, false, "Start", "color:black"},
        {1000, true, "Running", "background-color: #FEE600; color:black"},
        {1200, true, "Read/Write Error", "background-color: #FEE600; color:black"},
        {1201, true, "Running", "background-color: #FEE600; color:black"},
        {5, true, "Running", "background-color: #5EBE37; color:black"},
        {2000, true, "Error", "background-color: #FF6052; color:black"},
        {0, false, "Start", "color:black"},
    };
    for (const auto &s : steps) {
        status(s.status);
        EXPECT_EQ(panel->objectUpdatesRunning(), s.running) << s.status;
        EXPECT_EQ(startButton()->isChecked(), s.running) << s.status;
        EXPECT_EQ(startButton()->text(), QLatin1String(s.text)) << s.status;
        EXPECT_EQ(startButton()->styleSheet(), QLatin1String(s.sheet)) << s.status;
        // The model's automatic update has to follow the panel's state, otherwise values would be
        // requested while the button shows "Start".
        EXPECT_EQ(panel->dataModel()->isAutoUpdate(), s.running) << s.status;
    }
    // Another module's status and a repeated one change nothing.
    status(1000, QStringLiteral("Other"));
    EXPECT_EQ(panel->lastStatus(), 0);
    // The style is cleared by hand so that a second handling of status 0 would be visible: it
    // would set the style again.
    startButton()->setStyleSheet(QString());
    status(0);
    EXPECT_TRUE(startButton()->styleSheet().isEmpty());
    for (const TorkMessage &m : sent.messages)
        EXPECT_EQ(m.source(), QStringLiteral("uipanel")) << "only the model's object-list requests";
}

TEST_F(UiPanel, ButtonsAndSceneMessagesGoToTheModule)
{
    provideScene();
    start();
    // Start is checkable, so there are two ways to stop. The first pair uses the Stop button,
    // which also unchecks Start and is disabled afterwards. The second pair clicks Start twice,
    // and the click that unchecks it sends TM_STOP.
    startButton()->click();
    child<QPushButton>("pushButtonStop")->click();
    EXPECT_FALSE(startButton()->isChecked());
    EXPECT_FALSE(child<QPushButton>("pushButtonStop")->isEnabled());
    startButton()->click();
    startButton()->click();
    EXPECT_EQ(sent.texts(),
              (QStringList{"GUI>TM_START:TS_REQUEST", "GUI>TM_STOP:TS_REQUEST", "GUI>TM_START:TS_REQUEST",
                           "GUI>TM_STOP:TS_REQUEST"}));
    sent.messages.clear();

    // Scene texts leave after the current event, with the module type as source.
    QMetaObject::invokeMethod(root(), "userSends", Q_ARG(QVariant, QStringLiteral(":TM_START:TS_REQUEST")));
    // The text before the first colon names the receiver. It is empty in ":TM_START:TS_REQUEST",
    // so that request goes to the panel's own module. With "drive1" the whole text is wrapped into
    // a TM_MASTER_OUT message to be passed on.
    QMetaObject::invokeMethod(root(), "userSends", Q_ARG(QVariant, QStringLiteral("drive1:TM_STOP:TS_REQUEST")));
    // Nothing may have left yet: the messages are sent from the event loop, so a scene function is
    // not re-entered while it is still running.
    EXPECT_TRUE(sent.messages.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sent.messages.size() == 2; }));
    EXPECT_EQ(
        sent.texts(),
        (QStringList{"uipanel>TM_START:TS_REQUEST", "uipanel>TM_MASTER_OUT:TS_REQUEST:drive1:TM_STOP:TS_REQUEST"}));

    // Every module message reaches the scene.
    TorkMessage info(TM_INFOTEXT, TS_ANSWER, QStringLiteral("hello"));
    info.setSource(QStringLiteral("Panel"));
    panel->msgIn(info);
    EXPECT_EQ(sceneMessages().last(), QStringLiteral("Panel::TM_INFOTEXT:TS_ANSWER:hello"));

    // The model's object-list requests carry the module type too.
    status(0);
    // Going from 0 to 1 starts the object updates, which make the model ask for its values.
    status(1);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Other messages may arrive in between, so the list is searched for one fitting
            // request and not compared as a whole.
            for (const TorkMessage &m : sent.messages)
                if (m.type == TM_OBJLIST_READ && m.source() == QLatin1String("uipanel"))
                    return true;
            return false;
        },
        10000));
}

TEST_F(UiPanel, KioskModesResizeAndStartWithoutTheUser)
{
    const QString size = QStringLiteral("<LastSize><size>800,600</size></LastSize>");
    // In mode 4 the panel first asks for the stored size and then starts. Mode 5 starts without a
    // resize request, and modes 3 and 0 send neither. The order of the two requests in mode 4 is
    // part of the expectation.
    const struct {
        int mode;
        QStringList expected;
    } cases[] = {
        {4, {"GUI>TM_APPLICATION_CONTROL:TS_REQUEST:resize,800,600", "GUI>TM_START:TS_REQUEST"}},
        {5, {"GUI>TM_START:TS_REQUEST"}},
        {3, {}},
        {0, {}},
    };
    provideScene();
    for (const auto &c : cases) {
        // Each case needs a panel of its own, as the requests are sent on the start notice.
        // Resetting it first keeps the old panel from outliving its model.
        panel.reset();
        start(kTwoObjects, size, QStringLiteral("uipanel"), c.mode);
        QStringList requests;
        // Requests of the object model carry the module type as source and can turn up once a
        // panel has started. Only those with the source "GUI" belong to this check.
        for (const QString &t : sent.texts())
            if (t.startsWith(QLatin1String("GUI>")))
                requests.append(t);
        EXPECT_EQ(requests, c.expected) << c.mode;
        if (c.mode >= 4) {
            EXPECT_TRUE(child<QFrame>("frameTools")->isHidden());
        }
    }
}

TEST_F(UiPanel, WidgetHostOnlyInGuiModeFive)
{
    provideScene();
    // The stored view mode alone does not select the widget host; the GUI mode must be 5 as well.
    // The blanks around the 1 have to be tolerated.
    const QString mode = QStringLiteral("<QmlMode><QmlViewMode> 1 </QmlViewMode></QmlMode>");
    start(kTwoObjects, mode, QStringLiteral("uipanel"), 5);
    EXPECT_TRUE(panel->quickWidget());
    EXPECT_FALSE(panel->quickView());
    ASSERT_TRUE(root());
    EXPECT_EQ(created().size(), 2);
    // A change of mode reloads the scene, now in a view.
    panel->setGuiMode(2);
    // The stored view mode is still 1 here, yet in GUI mode 2 the scene moves to a view. The old
    // host must be gone, so that just one scene is alive.
    EXPECT_TRUE(panel->quickView());
    EXPECT_FALSE(panel->quickWidget());
    EXPECT_TRUE(root());
}

TEST_F(UiPanel, ReloadKeepsDesignModeAndRepeatsTheStartNotice)
{
    provideScene();
    start();
    // The address of the view marks a reload. It is used for comparison alone, because the reload
    // replaces the view and the old pointer must not be followed.
    TorkQuickView *first = panel->quickView();
    panel->on_actionReloadQml_triggered();
    EXPECT_EQ(panel->quickView(), first) << "no reload outside design mode";
    // F5 is the second way to reload and obeys the same rule outside design mode.
    QTest::keyClick(panel.get(), Qt::Key_F5);
    EXPECT_EQ(panel->quickView(), first);

    designMode(true);
    EXPECT_TRUE(root()->property("designMode").toBool());
    panel->on_actionReloadQml_triggered();
    ASSERT_NE(panel->quickView(), first);
    // Both the new view and the new scene must be told about design mode, since the new objects
    // start without it.
    EXPECT_TRUE(panel->quickView()->isDesignMode());
    EXPECT_TRUE(root()->property("designMode").toBool());
    // The new scene starts with an empty list, and the start notice is not sent again by the
    // project. The panel repeats it, and exactly once, so a scene that does its setup on this
    // notice also works after a reload.
    EXPECT_EQ(sceneMessages(), (QStringList{"::TM_APPLICATION_CONTROL:TS_INFO:projectloaded"}));
    EXPECT_EQ(created().size(), 2);

    // A rename in the table rebuilds the scene in any mode.
    designMode(false);
    TorkQuickView *second = panel->quickView();
    // Column 3 is the name, which the scene received when its elements were created. The scene is
    // therefore rebuilt; design mode was left before to show that this reload does not depend on
    // it.
    panel->dataModel()->setData(panel->dataModel()->index(0, 3), QStringLiteral("Renamed"));
    EXPECT_NE(panel->quickView(), second);
    EXPECT_TRUE(created().first().endsWith(QStringLiteral("|Renamed|0x1A2B")));
}

TEST_F(UiPanel, ASceneThatDisallowsDesignModeHidesTheTools)
{
    provideScene();
    start(kTwoObjects, QStringLiteral("<QmlData><QmlFilename>Locked.qml</QmlFilename></QmlData>"));
    ASSERT_TRUE(root());
    // The refusal comes from the scene itself, so it is known only after loading. The panel then
    // hides the whole tool frame, which leaves no way into design mode.
    EXPECT_TRUE(panel->isDesignModeDisallowed());
    EXPECT_TRUE(child<QFrame>("frameTools")->isHidden());
    EXPECT_FALSE(action("actionDesignRuntimeMode")->isChecked());
    status(0);
    // With an ordinary scene status 1000 starts the updates, as the status test shows. Here the
    // same notice must leave them stopped.
    status(1000);
    EXPECT_FALSE(panel->objectUpdatesRunning()) << "updates follow only the buttons";
}

TEST_F(UiPanel, SavingNeutralisesDisplayedValuesAndClearsStatus)
{
    provideScene();
    // The five values cover the notations the saving has to tell apart: 0x prefix, h suffix, 0b
    // prefix, plain digits, and plain digits of an object whose updates include writing.
    const QString objects = object("6040", "shape:label", "a", "0x1A2B") + object("6041", "updates:r500", "b", "12h")
        + object("6042", "updates:r", "c", "0b101") + object("6043", "", "d", "17")
        + object("6044", "updates:r,W", "e", "33");
    start(objects);
    // The scene reports all five so that the sweep of saving keeps them.
    for (const char *id : {"001.6040h.00h", "001.6041h.00h", "001.6042h.00h", "001.6043h.00h", "001.6044h.00h"})
        QMetaObject::invokeMethod(root(), "dynamicUiCreateRequested", Q_ARG(QVariant, QStringLiteral("label,0,0")),
                                  Q_ARG(QVariant, QLatin1String(id)), Q_ARG(QVariant, QVariantMap()),
                                  Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString()));
    // Saving first collects the elements from the scene and drops objects that have none there,
    // which is why the five were created just before.
    EXPECT_TRUE(panel->saveToProject().isEmpty());

    TorkDynamicUiEditModel *m = panel->dataModel();
    QStringList values;
    for (int row = 0; row < m->rowCount(); ++row) {
        values.append(m->index(row, 5).data().toString());
        // The objects were stored with status 1 and "read ok", so both the code and the text have
        // to be cleared.
        EXPECT_EQ(m->index(row, 10).data(StatusCodeRole).toInt(), 0);
        EXPECT_TRUE(m->index(row, 10).data().toString().isEmpty());
    }
    // Each value falls back to a zero in its own notation: 0x1A2B to 0x0, 12h to 0h and 0b101 to
    // 0b0. The plain 17 becomes empty. The fifth object has "updates:r,W" and keeps its 33, so the
    // capital W counts as well.
    EXPECT_EQ(values, (QStringList{"0x0", "0h", "0b0", "", "33"}));

    // Stored: the objects, and no size while the panel is hidden.
    const std::unique_ptr<QDomDocument> stored = panel->loadDocument(QStringLiteral("DynamicUi"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->documentElement().tagName(), QStringLiteral("CANopenObjectList"));
    EXPECT_EQ(stored->documentElement().elementsByTagName(QStringLiteral("CANopenObject")).size(), 5);
    EXPECT_FALSE(panel->loadDocument(QStringLiteral("LastSize")));

    panel->resize(640, 480);
    panel->show();
    // show() returns before the window is on screen. The size is stored for a visible panel, so
    // the test waits for the window first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->saveToProject();
    const std::unique_ptr<QDomDocument> size = panel->loadDocument(QStringLiteral("LastSize"));
    ASSERT_TRUE(size);
    // The expectation uses the real size and not 640 by 480, as the layout or the window system
    // may have changed it.
    EXPECT_EQ(size->documentElement().text(), QStringLiteral("%1,%2").arg(panel->width()).arg(panel->height()));
}

TEST_F(UiPanel, SavingWithAFaultySceneKeepsTheObjectsAndShowsTheError)
{
    provideScene();
    start(kTwoObjects, QStringLiteral("<QmlData><QmlFilename>Faulty.qml</QmlFilename></QmlData>"));
    ASSERT_TRUE(root());
    // This scene loads without an error and fails when saving asks for its elements. isVisibleTo()
    // is used because the panel is never shown here, and isVisible() would be false either way.
    EXPECT_FALSE(errorLabel()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->saveToProject().isEmpty());

    const std::unique_ptr<QDomDocument> stored = panel->loadDocument(QStringLiteral("DynamicUi"));
    ASSERT_TRUE(stored);
    const QDomNodeList objects = stored->documentElement().elementsByTagName(QStringLiteral("CANopenObject"));
    ASSERT_EQ(objects.size(), 2);
    // The instances come from the last known state. If the failed collection were taken as "no
    // elements", both objects would be removed from the project by the save.
    EXPECT_EQ(objects.at(0).toElement().attribute(QStringLiteral("dynamicUiInstances")), QStringLiteral("dial,1,1"));
    EXPECT_TRUE(errorLabel()->isVisibleTo(panel.get()));
    EXPECT_TRUE(errorLabel()->text().startsWith(QStringLiteral("QML: ")));
    // The odd spelling is the undefined name used inside the scene, quoted by the engine, and must
    // stay as it is.
    EXPECT_TRUE(errorLabel()->text().contains(QStringLiteral("ReferenceError: itmes is not defined")))
        << errorLabel()->text().toStdString();

    // Mended in the scene: the next save collects again and the error goes.
    root()->setProperty("collectMode", QStringLiteral("ok"));
    panel->saveToProject();
    EXPECT_FALSE(errorLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->loadDocument(QStringLiteral("DynamicUi"))
                  ->documentElement()
                  .elementsByTagName(QStringLiteral("CANopenObject"))
                  .size(),
              2);
}

TEST_F(UiPanel, SavingBeforeTheStartKeepsTheStoredObjects)
{
    // Without the start notice there is no data model yet. Saving must then leave the stored list
    // alone and not write an empty one over it.
    bind(QStringLiteral("<DynamicUi><CANopenObjectList>%1</CANopenObjectList></DynamicUi>").arg(kTwoObjects));
    panel->saveToProject();
    const std::unique_ptr<QDomDocument> stored = panel->loadDocument(QStringLiteral("DynamicUi"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->documentElement().elementsByTagName(QStringLiteral("CANopenObject")).size(), 2);
}

// --- the data-object table ------------------------------------------------------------

TEST_F(UiPanel, DroppedObjectsBecomeElementsOnlyInDesignMode)
{
    provideScene();
    start();
    const QString xml = QStringLiteral("<CANopenObjectList>%1</CANopenObjectList>")
                            .arg(object("2000", "type:slider", "", "4") + object("2001", "updates:r,w", "", "5"));
    // The events hold just a pointer to the data. sendEvent() delivers at once, so the data on the
    // stack lives long enough.
    QMimeData mime;
    mime.setText(xml);
    QWidget *host = panel->viewContainer();

    QDragEnterEvent refused(QPoint(150, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &refused);
    // The data is good and design mode is off, so the refusal comes from the mode alone.
    EXPECT_FALSE(refused.isAccepted());

    designMode(true);
    QDragEnterEvent enter(QPoint(150, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QMimeData junk;
    // Design mode is on now, so this refusal comes from the contents: the text is XML but holds no
    // object.
    junk.setText(QStringLiteral("<nothing/>"));
    QDragEnterEvent junkEnter(QPoint(1, 1), Qt::CopyAction, &junk, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &junkEnter);
    EXPECT_FALSE(junkEnter.isAccepted());

    QDropEvent drop(QPointF(150, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The first element lands at the drop point 150,40 and the next one 20 further in both
    // directions, at 170,60. Missing format parts are filled in: the slider takes its shape from
    // "type" and gets updates=r1000, while the second object has no shape, becomes a label and
    // keeps its own r,w. The first two entries are skipped because they come from loading.
    EXPECT_EQ(created().mid(2),
              (QStringList{"slider,150,40|001.2000h.00h|shape=slider,type=slider,updates=r1000|Obj2000|4",
                           "label,170,60|001.2001h.00h|shape=label,updates=r,w|Obj2001|5"}));
    TorkDynamicUiEditModel *m = panel->dataModel();
    ASSERT_EQ(m->rowCount(), 4);
    // The row is looked up by the object id, because the place of a new row in the table is not
    // part of this test.
    const QModelIndex added = m->indexOfDataObject(QStringLiteral("001.2000h.00h"));
    EXPECT_EQ(m->index(added.row(), 14).data().toString(), QStringLiteral("slider,150,40"));
    EXPECT_EQ(m->index(added.row(), 11).data().toString(), QStringLiteral("type:slider; shape:slider; updates:r1000"));

    // The same object again: no second row, a second element. Qt delivers
    // a drop only to the widget that accepted the drag's entry.
    QDragEnterEvent enterAgain(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &enterAgain);
    QDropEvent again(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &again);
    EXPECT_EQ(m->rowCount(), 4);
    const QModelIndex twice = m->indexOfDataObject(QStringLiteral("001.2000h.00h"));
    // A further element is appended to the same cell after a semicolon, so one object can appear
    // several times in the scene without a second row.
    EXPECT_EQ(m->index(twice.row(), 14).data().toString(), QStringLiteral("slider,150,40;slider,5,5"));
}

TEST_F(UiPanel, CutAndPasteBringAnObjectBackWithANewElement)
{
    provideScene();
    start();
    designMode(true);
    action("actionShowData")->trigger();
    QItemSelectionModel *selection = panel->tableView()->selectionModel();
    TorkDynamicUiEditModel *m = panel->dataModel();
    const int row = m->indexOfDataObject(QStringLiteral("001.6041h.00h")).row();
    // Three cells of one row are selected, so the row is reported three times by the selection. It
    // must still be cut just once, leaving the other object in place.
    for (int column : {3, 4, 5})
        selection->select(m->index(row, column), QItemSelectionModel::Select);
    panel->on_actionCut_triggered();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_FALSE(m->indexOfDataObject(QStringLiteral("001.6041h.00h")).isValid());
    ASSERT_TRUE(QApplication::clipboard()->mimeData());
    // The cut object travels as text, the same form that a drop accepts, so the clipboard contents
    // can be pasted again.
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->text().contains(QStringLiteral("6041")));

    panel->on_actionPaste_triggered();
    ASSERT_EQ(m->rowCount(), 2);
    const QModelIndex back = m->indexOfDataObject(QStringLiteral("001.6041h.00h"));
    ASSERT_TRUE(back.isValid());
    // The old element stood at 2,2 and went with the row. Pasting makes a new one and begins at
    // 0,0, with the shape taken from the object's format.
    EXPECT_EQ(m->index(back.row(), 14).data().toString(), QStringLiteral("label,0,0"));

    // Outside design mode Paste is refused.
    designMode(false);
    const int rows = m->rowCount();
    // The clipboard takes ownership of the data, so it is created on the heap and not deleted
    // here.
    QMimeData *other = new QMimeData;
    // Index 2222 is not in the table, so an accepted paste would show as an additional row.
    other->setText(QStringLiteral("<CANopenObjectList>%1</CANopenObjectList>").arg(object("2222", "", "", "1")));
    QApplication::clipboard()->setMimeData(other);
    panel->on_actionPaste_triggered();
    EXPECT_EQ(m->rowCount(), rows);
}

TEST_F(UiPanel, CloneAddsTheSelectedObjectsOnAnotherNode)
{
    provideScene();
    start();
    designMode(true);
    action("actionShowData")->trigger();
    TorkScriptedPrompt prompt;
    prompt.install();
    // The answer runs when the dialog opens and sets node 5 before accepting it. The cast holds
    // because Clone asks with a QInputDialog, as does the node change.
    prompt.answerDialog(QDialog::Accepted, [](QDialog *d) { static_cast<QInputDialog *>(d)->setIntValue(5); });
    panel->tableView()->selectAll();
    status(0);
    status(1);
    // The updates must run before the clone, otherwise the check at the end could not show that
    // they are resumed.
    ASSERT_TRUE(panel->objectUpdatesRunning());
    panel->on_actionClone_triggered();

    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked()[0].title, QStringLiteral("Clone UI Elements"));
    TorkDynamicUiEditModel *m = panel->dataModel();
    ASSERT_EQ(m->rowCount(), 4);
    for (const char *id : {"001.6040h.00h", "001.6041h.00h", "005.6040h.00h", "005.6041h.00h"})
        EXPECT_TRUE(m->indexOfDataObject(QLatin1String(id)).isValid()) << id;
    // The clones do not take over the positions 1,1 and 2,2. They get new elements as after a
    // paste, the first at 0,0 and the second shifted by 20 in both directions.
    EXPECT_EQ(m->index(m->indexOfDataObject(QStringLiteral("005.6040h.00h")).row(), 14).data().toString(),
              QStringLiteral("dial,0,0"));
    EXPECT_EQ(m->index(m->indexOfDataObject(QStringLiteral("005.6041h.00h")).row(), 14).data().toString(),
              QStringLiteral("label,20,20"));
    EXPECT_TRUE(panel->objectUpdatesRunning()) << "updates resume after the paste";

    // Cancelled: nothing changes.
    panel->on_actionClone_triggered();
    EXPECT_EQ(m->rowCount(), 4);
}

TEST_F(UiPanel, ChangeNodeIdWithoutSelectionMovesEveryObject)
{
    provideScene();
    start();
    designMode(true);
    TorkScriptedPrompt prompt;
    prompt.install();
    prompt.answerDialog(QDialog::Accepted, [](QDialog *d) { static_cast<QInputDialog *>(d)->setIntValue(7); });
    // The old view is kept for comparison only; the change of the node replaces it.
    TorkQuickView *before = panel->quickView();
    panel->on_actionChangeNodeId_triggered();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked()[0].title, QStringLiteral("Change Node ID"));
    TorkDynamicUiEditModel *m = panel->dataModel();
    // The objects are moved and not copied, so the number of rows stays at two, unlike after
    // Clone.
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_TRUE(m->indexOfDataObject(QStringLiteral("007.6040h.00h")).isValid());
    EXPECT_TRUE(m->indexOfDataObject(QStringLiteral("007.6041h.00h")).isValid());
    EXPECT_NE(panel->quickView(), before) << "the scene is reloaded";
    // The element keeps its position 1,1, and just the id changes from 001 to 007.
    EXPECT_TRUE(created().first().startsWith(QStringLiteral("dial,1,1|007.6040h.00h")));
    // Nothing was selected before, and the command must not leave the rows it worked on selected.
    EXPECT_FALSE(panel->tableView()->selectionModel()->hasSelection());
}

TEST_F(UiPanel, ChangedCellsQueueTheirColumnsForOneResize)
{
    provideScene();
    start();
    // Building the model has queued columns already. Working them off first gives an empty queue
    // to start from.
    panel->resizeEditorColumns();
    TorkDynamicUiEditModel *m = panel->dataModel();
    m->setData(m->index(0, 5), QStringLiteral("3"), RawValueRole);
    // A new raw value changes the value column 5 and also the status column 10, so both are
    // queued, and the timer is left to do the resizing later.
    EXPECT_EQ(panel->columnsToResize(), (QList<int>{5, 10}));
    EXPECT_TRUE(panel->resizeTimer()->isActive());
    // The signal is emitted by hand for the whole row 1. Columns already queued are not added
    // twice and hidden ones are skipped; column 11 is visible but is not queued either. That
    // leaves 3, 4, 13 and 14, appended behind 5 and 10.
    emit m->dataChanged(m->index(1, 0), m->index(1, 14));
    EXPECT_EQ(panel->columnsToResize(), (QList<int>{5, 10, 3, 4, 13, 14}));
    panel->tableView()->setColumnWidth(12, 33);
    panel->queueColumnsForResize({12});
    panel->resizeEditorColumns();
    EXPECT_TRUE(panel->columnsToResize().isEmpty());
    // A hidden column reports the width 0 whatever width was set for it. A resize that made column
    // 12 visible would give another number here.
    EXPECT_EQ(panel->tableView()->columnWidth(12), 0) << "hidden columns stay hidden";
}

TEST_F(UiPanel, NodePanelFollowsTheNodeIdProperty)
{
    provideScene();
    start(kTwoObjects, QString(), QStringLiteral("uipanel_node"));
    // The panel is shown so that the invisible buttons prove something: they are hidden on their
    // own account and not by a hidden parent.
    panel->show();
    EXPECT_FALSE(startButton()->isVisible());
    EXPECT_FALSE(child<QPushButton>("pushButtonStop")->isVisible());
    designMode(true);
    action("actionShowData")->trigger();
    // Design mode and the table are on, which would show these two actions in the plain panel. The
    // node panel hides them because its node comes from the project and is not chosen in the
    // table.
    EXPECT_FALSE(action("actionChangeNodeId")->isVisible());
    EXPECT_FALSE(action("actionClone")->isVisible());
    // The panel asks for the node itself at the start. The answer arrives later as a
    // TM_SETPROPERTY message, which the test supplies by hand below.
    EXPECT_TRUE(sent.texts().contains(QStringLiteral("GUI>TM_GETPROPERTY:TS_REQUEST:NodeId")));

    TorkQuickView *before = panel->quickView();
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("NodeId=12")));
    // From here on the model holds the node fixed, so the objects stored on node 1 are shown on
    // node 12.
    EXPECT_EQ(panel->dataModel()->lockedNodeId(), QStringLiteral("12"));
    EXPECT_NE(panel->quickView(), before);
    // The scene received its ids when it was created, so it is reloaded with the new node, padded
    // to three digits as 012.
    EXPECT_TRUE(created().first().startsWith(QStringLiteral("dial,1,1|012.6040h.00h")))
        << created().join(' ').toStdString();
    EXPECT_TRUE(panel->dataModel()->indexOfDataObject(QStringLiteral("012.6041h.00h")).isValid());
}

TEST(UiPanelTypes, BothKeysCreateTheUserPanel)
{
    // The second call checks that registering twice does no harm, as several callers may ask for
    // it.
    registerQmlPanelTypes();
    registerQmlPanelTypes();
    const auto factories = TorkTypeRegistry::instance().contentFactories();
    for (const char *key : {"uipanel", "uipanel_node"}) {
        // The check comes first because value() would give an empty function for an unknown key,
        // and calling that would end the test run.
        ASSERT_TRUE(factories.contains(QLatin1String(key))) << key;
        // The factory gets no parent, so the test owns the new panel and deletes it through the
        // pointer.
        std::unique_ptr<TorkPanel> panel(factories.value(QLatin1String(key))(nullptr));
        EXPECT_TRUE(qobject_cast<TorkContentUiPanel *>(panel.get())) << key;
    }
}
