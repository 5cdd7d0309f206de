// The project's panels: creation through the registry, binding to the
// module of the item, the save round and what counts as a user change.
#include "app/panel/genericpanels.h"
#include "app/panel/torkcontentdefault.h"
#include "app/panel/torkcontentproject.h"
#include "app/panel/torkcontentunavailable.h"
#include "app/panel/torkpanel.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"

#include "projectfixture.h"
#include "runtime_rig.h"
#include "support/testenv.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A panel that records what reaches it and answers the save round with a
// text of the test's choice.
class RecordingPanel : public TorkPanel
{
    Q_OBJECT
public:
    explicit RecordingPanel(bool asMaster) : m_asMaster(asMaster) {}
    // Called here and not left to the base class: while this destructor runs, virtual calls still
    // reach the overrides of RecordingPanel, which are gone once the base destructor starts.
    ~RecordingPanel() override { savePanel(); }

    bool connectsAsMaster() override { return m_asMaster; }
    QString saveToProject() override { return pendingText; }
    void send(const TorkMessage &msg) { sendGuiMsg(msg); }

    int countOf(int type, int state) const
    {
        int n = 0;
        for (const TorkMessage &m : received)
            n += (m.type == type && m.status == state) ? 1 : 0;
        return n;
    }

    // Kept in order of arrival, so last() is the newest message.
    QList<TorkMessage> received;
    // Empty means that the panel has nothing to object to in the save round.
    QString pendingText;

public slots:
    void processIn(TorkMessage msg) override { received << msg; }

private:
    bool m_asMaster;
};

// The name pmod is registered twice, once as a module and once as a panel, so item A has both.
// precord and pslave exist as panels only and differ just in the side they ask for. no_such_type
// is left unregistered on purpose of the Odd item.
TestInitRegistrar g_types([] {
    auto &registry = TorkTypeRegistry::instance();
    registry.registerModule(QStringLiteral("pmod"), [](QObject *) -> TorkModule * {
        return new TestModule(QStringLiteral("t"), QStringLiteral("pmod"));
    });
    registry.registerContent(QStringLiteral("precord"),
                             [](QWidget *) -> TorkPanel * { return new RecordingPanel(true); });
    registry.registerContent(QStringLiteral("pslave"),
                             [](QWidget *) -> TorkPanel * { return new RecordingPanel(false); });
    registry.registerContent(QStringLiteral("pmod"), &createTorkContentDefault);
});

// Each item stands for one case: A has a module with two properties, its two children have to
// borrow that module, Loose sits directly below the project and has none to borrow, and Odd names
// a type without a factory.
QByteArray panelProject()
{
    return "<TorkwinProject>\n"
           " <module label=\"Home\" type=\"project\">\n"
           "  <module label=\"A\" type=\"pmod\">\n"
           "   <properties><Speed>10</Speed><Mode>auto</Mode></properties>\n"
           "   <module label=\"A rec\" type=\"precord\"/>\n"
           "   <module label=\"A slave\" type=\"pslave\"/>\n"
           "  </module>\n"
           "  <module label=\"Loose\" type=\"precord\"/>\n"
           "  <module label=\"Odd\" type=\"no_such_type\"/>\n"
           " </module>\n"
           "</TorkwinProject>\n";
}

class ProjectPanels : public ::testing::Test
{
protected:
    // The file has to be written before the load. A failed ASSERT here makes gtest skip the test
    // body, so the tests can rely on a loaded project.
    void SetUp() override
    {
        path = dir.path() + QStringLiteral("/panels.torkpro");
        makeFile(path, panelProject());
        QString error;
        ASSERT_TRUE(project.load(path, error)) << error.toStdString();
    }

    // The search is exact and stops at the first hit, so "A" does not find "A rec", but labels in
    // the test document have to stay unique. An unknown label gives an invalid index.
    QModelIndex item(const QString &label)
    {
        const QModelIndexList found = project.model()->match(project.model()->index(0, 0), Qt::DisplayRole, label, 1,
                                                             Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    // The cast holds because the factory for pmod builds a TestModule. If the lookup fails the
    // pointer stays null, which callers have to check.
    TestModule *moduleA()
    {
        TorkModule *m = nullptr;
        project.findModuleByIndex(item(QStringLiteral("A")), m);
        return static_cast<TestModule *>(m);
    }

    static int takenOn(TestModule *m, int side, int type)
    {
        int n = 0;
        for (const TakenMessage &t : m->taken())
            n += (t.side == side && t.msg.type == type) ? 1 : 0;
        return n;
    }

    // The order of these members matters. The override is built first and destroyed last, so the
    // temporary folder is already redirected when dir and project are created, and project is gone
    // before its files and folders are.
    TempFolderOverride tmp;
    QTemporaryDir dir;
    QString path;
    TorkwinProject project;
};

} // namespace

TEST_F(ProjectPanels, SubPanelBindsToItsParentsModuleInTheDirectionItAsks)
{
    TestModule *a = moduleA();
    ASSERT_TRUE(a);
    // qobject_cast gives null for a panel of another class, so the assertion below checks the
    // panel type as well as the creation.
    auto *sub = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A rec"))));
    auto *slave = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A slave"))));
    auto *loose = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("Loose"))));
    ASSERT_TRUE(sub && slave && loose);
    EXPECT_EQ(sub->moduleLabel(), QStringLiteral("A rec"));

    // Set-up asked the module for its status; the module's answer came back.
    EXPECT_TRUE(waitUntil([&] { return sub->countOf(TM_STATUS, TS_ANSWER) == 1; }, 20000));

    // The master panel feeds the module's master input, the slave panel its
    // slave input.
    sub->send(TorkMessage(TM_START, TS_REQUEST));
    slave->send(TorkMessage(TM_STOP, TS_REQUEST));
    EXPECT_TRUE(waitUntil(
        [&] {
            return takenOn(a, TorkModule::MasterSide, TM_START) == 1 && takenOn(a, TorkModule::SlaveSide, TM_STOP) == 1;
        },
        20000));
    // The module sends the same message type to both sides but with different values. Swapped
    // links would still give a count of one on each panel; only the values 1 and 2 show which side
    // a panel hangs on.
    a->post([](TestWorker &w) {
        w.sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, 1), false);
        w.sendToSlaves(TorkMessage(TM_PROGRESS, TS_INFO, 2), false);
    });
    EXPECT_TRUE(waitUntil(
        [&] { return sub->countOf(TM_PROGRESS, TS_INFO) == 1 && slave->countOf(TM_PROGRESS, TS_INFO) == 1; }, 20000));
    EXPECT_EQ(sub->received.last().data.toInt(), 1);
    EXPECT_EQ(slave->received.last().data.toInt(), 2);

    // The item directly below the project has no module of its own: it is
    // still set up and kept, without message links.
    EXPECT_TRUE(loose->isBound());
    EXPECT_EQ(loose->countOf(TM_STATUS, TS_ANSWER), 0);
    EXPECT_EQ(project.panelMap().value(item(QStringLiteral("Loose"))).data(), loose);
    // Only the three panels created above are counted; Home, A and Odd have had none made.
    EXPECT_EQ(project.panelMap().size(), 3);

    // Broadcasts reach panels too; a dropped text goes to the item's panel.
    project.broadcast(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, QStringLiteral("projectloaded")));
    // Read straight after the broadcast without waiting, so this also requires that panels receive
    // broadcasts before the call returns.
    EXPECT_EQ(loose->countOf(TM_APPLICATION_CONTROL, TS_INFO), 1);
    project.textDropped(item(QStringLiteral("Loose")), QStringLiteral("dropped"));
    // This has to hold before the next line, which takes the newest message to be the dropped
    // text.
    ASSERT_EQ(loose->countOf(TM_DROP_DATA, TS_REQUEST), 1);
    EXPECT_EQ(loose->received.last().text(), QStringLiteral("dropped"));

    // The user level reaches panels now and later.
    project.setUserLevel(3);

    // Closing deletes the panels.
    QPointer<RecordingPanel> gone(sub);
    // The pointer sub must not be used after this call; only the QPointer can still be asked. It
    // is checked at once, with no event loop in between, so a deferred deletion would fail the
    // test.
    project.close(false);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(project.panelMap().isEmpty());
}

TEST_F(ProjectPanels, UnknownTypesGetTheUnavailablePanelAndTheTopItemTheProjectPanel)
{
    // The unique_ptr deletes each panel when the test body ends, which is before the fixture tears
    // down the project.
    std::unique_ptr<TorkPanel> odd(project.createContent(item(QStringLiteral("Odd"))));
    EXPECT_TRUE(qobject_cast<TorkContentUnavailable *>(odd.get()));
    std::unique_ptr<TorkPanel> home(project.createContent(item(QStringLiteral("Home"))));
    EXPECT_TRUE(qobject_cast<TorkContentProject *>(home.get()));
    // An invalid index yields no panel at all, in contrast to an unknown type, which gets the
    // unavailable panel.
    EXPECT_EQ(project.createContent(QModelIndex()), nullptr);
    // Keys the generic panels serve are there, and earlier registrations win.
    for (const char *key :
         {"default", "drive_xenax", "joystick", "commchannel", "sernova", "unavailable", "project", "wizard"})
        EXPECT_TRUE(project.contentFactories().contains(QLatin1String(key))) << key;
    // The registry is shared by the whole test program, and pmod was registered at the top of
    // these tests. A false result is how a refused second registration shows.
    EXPECT_FALSE(TorkTypeRegistry::instance().registerContent(QStringLiteral("pmod"), &createTorkContentUnavailable));
}

TEST_F(ProjectPanels, SaveRoundAsksEveryPanelAndReportsAllTexts)
{
    auto *one = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A rec"))));
    auto *two = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("Loose"))));
    auto *three = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A slave"))));
    ASSERT_TRUE(one && two && three);
    // Two of the three panels object. The third keeps its empty text and must not add an empty
    // line to the reasons.
    one->pendingText = QStringLiteral("first is busy");
    three->pendingText = QStringLiteral("third is busy");
    QString reasons;
    EXPECT_FALSE(project.canClose(reasons));
    QStringList lines = reasons.split(QLatin1Char('\n'));
    // Sorted because the order in which the panels are asked is not part of what is checked.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("first is busy"), QStringLiteral("third is busy")}));

    // The bytes are taken before the refused save, to show that it stops before it touches the
    // file.
    const QByteArray before = contentOf(path);
    QString error;
    EXPECT_FALSE(project.save(path, error));
    EXPECT_EQ(error, reasons);
    EXPECT_EQ(contentOf(path), before);

    one->pendingText.clear();
    three->pendingText.clear();
    // The string still holds the two earlier objections here, so the check below also requires
    // that canClose clears it when no panel objects.
    EXPECT_TRUE(project.canClose(reasons));
    EXPECT_TRUE(reasons.isEmpty());
    // The round records panel visibility, which is not a change.
    EXPECT_EQ(project.model()->domElement(item(QStringLiteral("Loose"))).attribute(QStringLiteral("panelVisible")),
              QStringLiteral("0"));
    EXPECT_FALSE(project.isModified());
}

TEST_F(ProjectPanels, DefaultPanelEditsTheModuleAndShowsItsStatus)
{
    TestModule *a = moduleA();
    ASSERT_TRUE(a);
    auto *panel = qobject_cast<TorkContentDefault *>(project.createContent(item(QStringLiteral("A"))));
    ASSERT_TRUE(panel);
    // The rows are not there as soon as the panel is created, so the test polls until the one for
    // Speed appears. The pointer to its edit field may only be fetched after that.
    ASSERT_TRUE(waitUntil([&] { return panel->rowEdit(QStringLiteral("Speed")) != nullptr; }, 20000));
    EXPECT_TRUE(panel->rowNames().contains(QStringLiteral("Mode")));
    QLineEdit *speed = panel->rowEdit(QStringLiteral("Speed"));
    // The row can exist before its value does, hence a second wait for the 10 from the project
    // document.
    ASSERT_TRUE(waitUntil([&] { return speed->text() == QLatin1String("10"); }, 20000));

    // A value the module publishes is no change of the user's.
    a->post([](TestWorker &w) { w.setProperty(QStringLiteral("Mode"), QStringLiteral("manual")); });
    // Waiting until the value has reached the document gives the next check its meaning: asked
    // earlier, isModified could be false merely because nothing had arrived yet.
    ASSERT_TRUE(waitUntil(
        [&] {
            return project.model()
                       ->domElement(item(QStringLiteral("A")))
                       .firstChildElement(QStringLiteral("properties"))
                       .firstChildElement(QStringLiteral("Mode"))
                       .text()
                == QLatin1String("manual");
        },
        20000));
    EXPECT_FALSE(project.isModified());

    // An edit in the panel is.
    speed->setText(QStringLiteral("42"));
    // setText does not emit editingFinished, so the signal is raised by hand, as leaving the field
    // or pressing Enter would do.
    emit speed->editingFinished();
    EXPECT_TRUE(waitUntil([&] { return a->property(QStringLiteral("Speed")) == QLatin1String("42"); }, 20000));
    EXPECT_TRUE(project.isModified());

    a->post([](TestWorker &w) { w.setRuntimeStatus(1500); });
    // Found by object name, so renaming the widget in the panel makes this null.
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    ASSERT_TRUE(state);
    // The colour is compared without regard to case, since a style sheet may spell the hex digits
    // either way.
    EXPECT_TRUE(
        waitUntil([&] { return state->styleSheet().contains(QLatin1String("#FEE600"), Qt::CaseInsensitive); }, 20000))
        << state->styleSheet().toStdString();
}

TEST_F(ProjectPanels, PanelDocumentIsAChangeAndSurvivesSaveAndReload)
{
    auto *panel = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A rec"))));
    ASSERT_TRUE(panel);
    QDomDocument notes;
    notes.setContent(QStringLiteral("<notes><line n=\"1\">check the brake</line></notes>"));
    ASSERT_TRUE(panel->storeDocument(QStringLiteral("notes"), notes));
    EXPECT_TRUE(project.isModified());

    // Loaded from a .torkpro file but saved as .torkzip, so the stored document has to make the
    // trip through an archive.
    const QString archive = dir.path() + QStringLiteral("/panels.torkzip");
    QString error;
    ASSERT_TRUE(project.save(archive, error)) << error.toStdString();
    EXPECT_FALSE(project.isModified());
    ASSERT_TRUE(project.load(archive, error)) << error.toStdString();
    EXPECT_FALSE(project.isModified());

    // The panel from before the load is not touched again; a new one is created for the same item
    // of the reloaded project.
    auto *again = qobject_cast<RecordingPanel *>(project.createContent(item(QStringLiteral("A rec"))));
    ASSERT_TRUE(again);
    std::unique_ptr<QDomDocument> loaded = again->loadDocument(QStringLiteral("notes"));
    ASSERT_TRUE(loaded);
    // Only the root elements are compared. Importing them into empty documents leaves out any XML
    // declaration that storage may add, and the indent of -1 prints without added line breaks or
    // blanks.
    QDomDocument got, want;
    got.appendChild(got.importNode(loaded->documentElement(), true));
    want.appendChild(want.importNode(notes.documentElement(), true));
    EXPECT_EQ(got.toString(-1), want.toString(-1));
    EXPECT_FALSE(project.isModified()) << "setting up a panel changes nothing";
}

#include "projectpanels_test.moc"
