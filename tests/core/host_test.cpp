/*
 * Builds modules from an XML project through TorkModulesHost and checks which ones are created,
 * how they are linked and what is written back to the document. A TestProject supplies the
 * document, its model, the module map and the factories; the factories are registered first, then
 * start() creates the host, and doAction(BuildModules) fills the map. A test then compares two
 * views of the links: the slave names held by the running module and the slave elements in the
 * document. Modules live in other threads than the test, so their links are read through
 * inThreadOf.
 */
#include "core/torkhostproject.h"
#include "core/torkmoduleshost.h"
#include "project/model/torkdommodel.h"
#include "runtime_rig.h"
#include "support/testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Both registrations are handed over while statics are initialised, so no test has to make them
// itself.
TestInitRegistrar g_init([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// Atomic because factories run outside the test thread: in the slow build test doAction returns
// while a factory is still sleeping.
std::atomic<int> g_created{0};
std::atomic<int> g_viaCreated{0};

// Creates the module that sits between a master and one tbus slave. It must be called in the
// thread of parent, since Qt refuses a parent that lives in another thread; as a child, the via
// module is also deleted with its parent at the latest.
TestModule *makeVia(QObject *parent)
{
    auto *via = new TestModule(QStringLiteral("Via"), QStringLiteral("tvia"));
    via->setParent(parent);
    // Passes requests down to the slave and everything else up. Requests the
    // framework answered itself arrive here already answered and stay.
    via->onMessage = [](TestWorker &w, int side, const TorkMessage &m) {
        // The side tells where a message came from, not where it goes: from the master side a
        // request continues downwards, and what the slave sends continues upwards.
        if (side == TorkModule::MasterSide) {
            if (m.status == TS_REQUEST)
                w.sendToSlaves(m, false);
        } else
            w.sendToMaster(m, false);
    };
    ++g_viaCreated;
    return via;
}

// A master whose automatic links and via module are chosen by the test. The via factory is keyed
// by the type of the slave, so a link to a tbus slave gets a via module and a link to a tslave
// stays direct.
class TestMaster : public TestModule
{
public:
    TestMaster(const QString &autoList, bool withVia)
        : TestModule(QStringLiteral("m"), QStringLiteral("tmaster")),
          m_auto(autoList)
    {
        if (withVia)
            viaFactories.insert(QStringLiteral("tbus"), [](QObject *parent) { return makeVia(parent); });
    }
    // A comma-separated list of types, with the forms the link table tries out: "tbus" links one
    // module of that type, "tslave+" links every one, "tbus-" bars the type, and "*" stands for
    // any type.
    QString autoSlaveTypes() const override { return m_auto; }

private:
    QString m_auto;
};

// Must stay unlinked even when the master's list names its type; the row "refusing slave" relies
// on this.
class ProudModule : public TestModule
{
public:
    ProudModule() : TestModule(QStringLiteral("p"), QStringLiteral("tproud")) {}
    bool refusesToBeSlave() const override { return true; }
};

// A project for the host: a document, its model, the module map and the
// factories, as the real project holds them.
class TestProject : public QObject, public TorkHostProject
{
public:
    explicit TestProject(const QString &xml)
    {
        // The content has to be set before the model is built on it. QDomDocument copies share
        // their nodes, so edits made through the model show up in doc as well.
        doc.setContent(xml);
        model = std::make_unique<TorkDomModel>(doc);
    }
    TorkModuleMap &moduleMap() override { return map; }
    QMap<QString, TorkModuleFactory> moduleFactories() const override { return factories; }
    TorkDomModelBase *hostModel() const override { return model.get(); }
    QObject *appControlWindow() const override { return nullptr; }
    // TorkHostProject is an interface beside QObject here, so this hands out the QObject half of
    // the same object.
    QObject *hostProjectObject() override { return this; }

    // Searches the direct children of the top element and returns the first match, or an invalid
    // index when the label is missing. The result is a plain QModelIndex, which does not follow
    // row changes, so look it up again after adding or removing elements.
    QModelIndex item(const QString &label) const
    {
        const QModelIndex top = model->index(0, 0);
        for (int r = 0; r < model->rowCount(top); ++r)
            if (model->index(r, 0, top).data().toString() == label)
                return model->index(r, 0, top);
        return QModelIndex();
    }
    // Compares the current label in the model, so a renamed module is found under its new name.
    // Entries with an invalid index or a null module are skipped, and a null result means that no
    // module exists for the label.
    TorkModule *module(const QString &label) const
    {
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.value() && it.key().isValid() && it.key().data().toString() == label)
                return it.value();
        return nullptr;
    }
    // Gives the links as the document records them, flattened to "label/type" such as "Bus A/tbus"
    // so that a test can compare plain lists. The links of the running module come from slavesOf
    // instead.
    QStringList slaveElementLabels(const QString &label) const
    {
        QStringList out;
        for (const auto &p : model->slaveElements(item(label)))
            out << p.first + QLatin1Char('/') + p.second;
        return out;
    }

    QDomDocument doc;
    // Declared after doc so that it is destroyed before the document it works on.
    std::unique_ptr<TorkDomModel> model;
    TorkModuleMap map;
    QMap<QString, TorkModuleFactory> factories;
};

QString sampleXml()
{
    QFile f(QStringLiteral(HOST_TEST_PROJECT));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function with a result. If the file does not open, the test is marked failed and goes on
    // with empty text.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

void registerFactories(TestProject &p, const QString &autoList, bool withVia)
{
    p.factories.insert(QStringLiteral("tmaster"), [autoList, withVia](QObject *) -> TorkModule * {
        ++g_created;
        return new TestMaster(autoList, withVia);
    });
    // The lambda copies a pointer to a string literal, which stays valid after the loop. The name
    // "x" is a placeholder: the link checks later see names such as "Bus A" and "S1", taken from
    // the project.
    for (const char *type : {"tbus", "tslave"}) {
        p.factories.insert(QString::fromLatin1(type), [type](QObject *) -> TorkModule * {
            ++g_created;
            return new TestModule(QStringLiteral("x"), QString::fromLatin1(type));
        });
    }
    p.factories.insert(QStringLiteral("tproud"), [](QObject *) -> TorkModule * {
        ++g_created;
        return new ProudModule;
    });
}

// Runs fn in the thread of obj and waits for it.
template <class Fn>
void inThreadOf(QObject *obj, Fn fn)
{
    // The thread of obj must run an event loop and must not be the calling thread, or this call
    // blocks forever. Because it waits, fn may capture locals by reference.
    QMetaObject::invokeMethod(obj, fn, Qt::BlockingQueuedConnection);
}

struct HostFixture : ::testing::Test {
    void SetUp() override
    {
        // The counters are global and would otherwise carry over from the test before.
        g_created = 0;
        g_viaCreated = 0;
    }
    void start(TestProject &p)
    {
        // The host gets the address of p and does not own it. The factories must be in p before
        // the first build.
        host = std::make_unique<TorkModulesHost>(&p);
        host->start();
    }
    QStringList slavesOf(TorkModule *m)
    {
        QStringList names;
        inThreadOf(m, [&] { names = m->slaveNames(); });
        return names;
    }
    void TearDown() override
    {
        if (host) {
            host->doAction(TorkModulesHost::RemoveAllModules);
            host.reset();
        }
    }
    std::unique_ptr<TorkModulesHost> host;
};

} // namespace

// Each row records some slaves in the document, builds, and checks both the live links and the
// rewritten elements. With "*,tbus-" both buses are barred and the master skips itself, which
// leaves S1 and S2. With "Gone/tslave" recorded, no module has that label, so the first tslave,
// S1, takes its place and the document then says "S1/tslave".
TEST_F(HostFixture, SlaveLinkTable)
{
    struct Case {
        const char *name;
        const char *autoList;
        std::vector<std::pair<const char *, const char *>> recorded;
        QStringList linked;
        QStringList elements;
    } cases[] = {
        {"keeps the recorded one", "tbus", {{"Bus B", "tbus"}}, {"Bus B"}, {"Bus B/tbus"}},
        {"first of its type", "tbus", {}, {"Bus A"}, {"Bus A/tbus"}},
        {"every one of a type", "tslave+", {}, {"S1", "S2"}, {"S1/tslave", "S2/tslave"}},
        {"all but excluded, never self", "*,tbus-", {}, {"S1", "S2"}, {"S1/tslave", "S2/tslave"}},
        {"fallback by type", "", {{"Gone", "tslave"}}, {"S1"}, {"S1/tslave"}},
        {"unknown type dropped", "", {{"Gone", "tnothing"}}, {}, {}},
        {"own name is no link", "", {{"Master", "tmaster"}}, {}, {}},
        {"own type is no link", "", {{"Ghost", "tmaster"}}, {}, {}},
        {"refusing slave", "tproud", {}, {}, {}},
        {"excluded recorded", "tbus-", {{"Bus A", "tbus"}}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestProject p(sampleXml());
        QDomElement master = p.model->domElement(p.item(QStringLiteral("Master")));
        // The sample project already records a slave for the master; it has to go so that the row
        // alone decides what is recorded.
        p.model->removeAllSlaveElements(p.item(QStringLiteral("Master")));
        for (const auto &r : c.recorded)
            p.model->appendSlaveElement(p.item(QStringLiteral("Master")), QString::fromLatin1(r.first),
                                        QString::fromLatin1(r.second));
        registerFactories(p, QString::fromLatin1(c.autoList), false);
        start(p);
        ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
        TorkModule *m = p.module(QStringLiteral("Master"));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(slavesOf(m), c.linked);
        EXPECT_EQ(p.slaveElementLabels(QStringLiteral("Master")), c.elements);
        // The host works on p, which ends with this round of the loop, so the modules and the host
        // go first.
        host->doAction(TorkModulesHost::RemoveAllModules);
        host.reset();
    }
}

TEST_F(HostFixture, BuildsOnlyWhatIsNewAndDropsWhatIsGone)
{
    TestProject p(sampleXml());
    registerFactories(p, QStringLiteral("tbus"), true);
    start(p);
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    // Panel-only types get no module.
    EXPECT_EQ(g_created.load(), 6);
    EXPECT_EQ(p.map.size(), 6);
    EXPECT_EQ(p.module(QStringLiteral("Only a panel")), nullptr);
    // One via module, because the list "tbus" keeps the single recorded bus instead of adding the
    // other one. The counter doubles as a measure of relinking in the steps below.
    EXPECT_EQ(g_viaCreated.load(), 1);

    // Building again without change creates and relinks nothing.
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_EQ(g_created.load(), 6);
    EXPECT_EQ(g_viaCreated.load(), 1);

    // One new element: exactly one module, and every link renewed.
    QDomElement e = p.doc.createElement(QStringLiteral("module"));
    e.setAttribute(QStringLiteral("type"), QStringLiteral("tslave"));
    e.setAttribute(QStringLiteral("label"), QStringLiteral("S3"));
    p.model->appendModuleElement(e, p.model->index(0, 0));
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_EQ(g_created.load(), 7);
    // The new S3 is a tslave and gets no via module of its own. The second one comes from renewing
    // the unchanged link to the bus.
    EXPECT_EQ(g_viaCreated.load(), 2);
    ASSERT_NE(p.module(QStringLiteral("S3")), nullptr);
    EXPECT_TRUE(p.module(QStringLiteral("S3"))->isRunning());

    // Removing an element stops and deletes exactly its module.
    QPointer<TorkModule> s2 = p.module(QStringLiteral("S2"));
    // A QPointer turns null when its object is deleted, so it can be asked after the build where a
    // raw pointer would dangle.
    QPointer<TorkModule> s1 = p.module(QStringLiteral("S1"));
    p.model->removeRow(p.item(QStringLiteral("S2")).row(), p.model->index(0, 0));
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_TRUE(s2.isNull());
    EXPECT_FALSE(s1.isNull());
    // Seven modules less the removed S2.
    EXPECT_EQ(p.map.size(), 6);
}

TEST_F(HostFixture, ViaModuleCarriesRequestsAndAnswersWhoAmIItself)
{
    TestProject p(sampleXml());
    registerFactories(p, QStringLiteral("tbus"), true);
    start(p);
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    auto *master = static_cast<TestModule *>(p.module(QStringLiteral("Master")));
    auto *busB = static_cast<TestModule *>(p.module(QStringLiteral("Bus B")));
    ASSERT_TRUE(master && busB);
    QPointer<TorkModule> via;
    // The links belong to the master's thread, so the lookup is made there.
    inThreadOf(master, [&] { via = master->viaModule(QStringLiteral("Bus B")); });
    ASSERT_FALSE(via.isNull());
    EXPECT_TRUE(via->isRunning());
    EXPECT_TRUE(via->isVia());
    EXPECT_EQ(via->viaSlaveName(), QStringLiteral("Bus B"));

    // Bus B answers a start request; the via module passes both ways.
    busB->onMessage = [](TestWorker &w, int side, const TorkMessage &m) {
        if (side == TorkModule::MasterSide && m.type == TM_START && m.status == TS_REQUEST) {
            // The copy keeps the id of the request, and hasAnswer finds the answer by that id.
            TorkMessage answer = m;
            answer.status = TS_ANSWER;
            answer.data = QStringLiteral("started");
            w.sendToMaster(answer, false);
        }
    };
    TorkMessage start(TM_START, TS_REQUEST, QStringLiteral("go"));
    start.setTarget(QStringLiteral("Bus B"));
    TorkMessage who(TM_WHOAMI, TS_REQUEST);
    who.setTarget(QStringLiteral("Bus B"));
    // The messages are captured by value because the function runs later in the master's thread.
    // The copies keep their ids, so start.id and who.id still identify the answers.
    master->post([start, who](TestWorker &w) {
        w.sendToSlaves(start);
        w.sendToSlaves(who);
    });
    auto hasAnswer = [&](int id) {
        for (const TakenMessage &t : master->taken())
            if (t.msg.id == id && t.msg.status == TS_ANSWER)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return hasAnswer(start.id) && hasAnswer(who.id); }, 10000));
    for (const TakenMessage &t : master->taken()) {
        if (t.msg.id == start.id) {
            EXPECT_EQ(t.msg.data.toString(), QStringLiteral("started"));
        }
        if (t.msg.id == who.id) {
            // The first line of the answer is the type of the module that gave it. An answer from
            // Bus B itself would not begin with "tvia".
            EXPECT_TRUE(t.msg.data.toString().startsWith(QStringLiteral("tvia\n")));
        }
    }
    for (const TakenMessage &t : busB->taken())
        EXPECT_NE(t.msg.type, TM_WHOAMI) << t.msg.toString(2).toStdString() << " side " << t.side;

    // Unlinking deletes the via module and ends its thread.
    p.model->removeRow(p.item(QStringLiteral("Bus B")).row(), p.model->index(0, 0));
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    // The pointer follows the old via module alone, so a new one for another bus would not disturb
    // this check.
    EXPECT_TRUE(via.isNull());
}

TEST_F(HostFixture, RenamedSlaveStaysLinked)
{
    TestProject p(sampleXml());
    registerFactories(p, QString(), false);
    // With an empty automatic list only the recorded slave counts. S2 is the telling choice: if
    // its record kept the old label after the rename, the fallback by type would pick the first
    // tslave, S1, and the test would fail.
    p.model->removeAllSlaveElements(p.item(QStringLiteral("Master")));
    p.model->appendSlaveElement(p.item(QStringLiteral("Master")), QStringLiteral("S2"), QStringLiteral("tslave"));
    start(p);
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    TorkModule *master = p.module(QStringLiteral("Master"));
    EXPECT_EQ(slavesOf(master), QStringList{QStringLiteral("S2")});
    ASSERT_TRUE(p.model->renameModuleElement(p.item(QStringLiteral("S2")), QStringLiteral("Second")));
    // A new element forces the relink.
    QDomElement e = p.doc.createElement(QStringLiteral("module"));
    e.setAttribute(QStringLiteral("type"), QStringLiteral("tbus"));
    e.setAttribute(QStringLiteral("label"), QStringLiteral("Bus C"));
    p.model->appendModuleElement(e, p.model->index(0, 0));
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_EQ(slavesOf(master), QStringList{QStringLiteral("Second")});
    EXPECT_EQ(p.slaveElementLabels(QStringLiteral("Master")), QStringList{QStringLiteral("Second/tslave")});
}

TEST_F(HostFixture, PropertiesReachTheDocumentExceptNotStoredKeys)
{
    TestProject p(sampleXml());
    registerFactories(p, QString(), false);
    start(p);
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    auto *s1 = static_cast<TestModule *>(p.module(QStringLiteral("S1")));
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->property(QStringLiteral("Speed")), QStringLiteral("7")); // loaded from the element
    // The key is marked before the value is set, so that no write of it can get ahead of the mark.
    s1->setPropertyNotStored(QStringLiteral("Secret"));
    s1->post([](TestWorker &w) {
        w.setProperty(QStringLiteral("Speed"), QStringLiteral("42"));
        w.setProperty(QStringLiteral("Secret"), QStringLiteral("open sesame"));
    });
    const QModelIndex s1Index = p.item(QStringLiteral("S1"));
    // Returns an empty string while the document has no Speed, which simply keeps the wait below
    // going.
    auto speedInDoc = [&] {
        for (const auto &kv : p.model->savedModuleProperties(s1Index))
            if (kv.first == QLatin1String("Speed"))
                return kv.second;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return speedInDoc() == QLatin1String("42"); }));
    // Without this wait the value could be missing from the document merely because it had not
    // been set yet.
    ASSERT_TRUE(waitUntil([&] { return s1->property(QStringLiteral("Secret")) == QLatin1String("open sesame"); }));
    const QString written = p.doc.toString(1);
    EXPECT_FALSE(written.contains(QStringLiteral("open sesame")));
    EXPECT_TRUE(written.contains(QStringLiteral("<Speed>42</Speed>")));
    // QDom does not fix the order of attributes, so both spellings are accepted. The recorded link
    // survives the build although the automatic list is empty.
    EXPECT_TRUE(written.contains(QStringLiteral("<slave label=\"Bus B\" type=\"tbus\"/>"))
                || written.contains(QStringLiteral("<slave type=\"tbus\" label=\"Bus B\"/>")));

    // The written document builds again with the new value.
    host->doAction(TorkModulesHost::RemoveAllModules);
    // Resetting first matters, since start() would otherwise construct the second host while the
    // first one still exists.
    host.reset();
    TestProject again(written);
    registerFactories(again, QString(), false);
    start(again);
    ASSERT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_EQ(again.module(QStringLiteral("S1"))->property(QStringLiteral("Speed")), QStringLiteral("42"));
}

TEST_F(HostFixture, SlowBuildTimesOutAndStaysBusyUntilDone)
{
    TestProject p(sampleXml());
    p.factories.insert(QStringLiteral("tslave"), [](QObject *) -> TorkModule * {
        // Only tslave has a factory here, so the build makes S1 and S2 and takes at least 800 ms,
        // far beyond the 50 ms that doAction is allowed to wait below.
        QThread::msleep(400);
        return new TestModule(QStringLiteral("x"), QStringLiteral("tslave"));
    });
    start(p);
    host->setTimeoutsMs(50, 20000);
    EXPECT_FALSE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_TRUE(host->isBusy());
    // The timeout ends the wait, not the build, which goes on in the background until both modules
    // exist.
    ASSERT_TRUE(waitUntil([&] { return !host->isBusy(); }, 10000));
    host->setTimeoutsMs(20000, 20000);
    EXPECT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    // Still two: the second build found the modules of the late one and added none.
    EXPECT_EQ(p.map.size(), 2);
}

TEST_F(HostFixture, EmptyProjectAndIdleStop)
{
    TestProject p(QStringLiteral("<TorkwinProject/>"));
    start(p);
    // Removing before anything was built counts as success, and so does building a project without
    // modules.
    EXPECT_TRUE(host->doAction(TorkModulesHost::RemoveAllModules));
    EXPECT_TRUE(host->doAction(TorkModulesHost::BuildModules));
    EXPECT_TRUE(host->stopHost());
    EXPECT_FALSE(host->isRunning());
    EXPECT_FALSE(host->doAction(TorkModulesHost::BuildModules)); // stopped: refused at once
}
