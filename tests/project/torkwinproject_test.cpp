// The project with test modules built by the real module host.
#include "app/debuglog/torkdebuglog.h"
#include "core/torkmoduleshost.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"

#include "projectfixture.h"
#include "runtime_rig.h"
#include "support/testenv.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both type names share one factory, so A and B differ in their type in the document but run the
// same module class. The other types used below have no module factory registered here.
TestInitRegistrar g_types([] {
    auto factory = [](QObject *) -> TorkModule * {
        return new TestModule(QStringLiteral("t"), QStringLiteral("tmod"));
    };
    TorkTypeRegistry::instance().registerModule(QStringLiteral("tmod"), factory);
    TorkTypeRegistry::instance().registerModule(QStringLiteral("tmod2"), factory);
});

// The attributes drive the later tests: B asks for user level 2, and "A hidden" and B lack
// panelVisible. The two setup items lie one level below A, where no module of their own is
// expected.
QByteArray moduleProject()
{
    return "<TorkwinProject>\n"
           " <projectinfo></projectinfo>\n"
           " <module label=\"Home\" type=\"project\" panelVisible=\"1\">\n"
           "  <module label=\"A\" type=\"tmod\" panelVisible=\"1\">\n"
           "   <module label=\"A setup\" type=\"drive_canopen_setup\" panelVisible=\"1\"/>\n"
           "   <module label=\"A hidden\" type=\"drive_canopen_setup\"/>\n"
           "  </module>\n"
           "  <module label=\"B\" type=\"tmod2\" userLevel=\"2\"/>\n"
           "  <module label=\"Odd\" type=\"no_such_type\" panelVisible=\"1\"/>\n"
           " </module>\n"
           "</TorkwinProject>\n";
}

class ProjectModules : public ::testing::Test
{
protected:
    // Only writes the file. Each test creates its own project, because some of them have to set a
    // user level or a setting before the project is built or loaded.
    void SetUp() override
    {
        path = dir.path() + QStringLiteral("/p.torkpro");
        makeFile(path, moduleProject());
    }

    QModelIndex item(TorkwinProject &p, const QString &label)
    {
        const QModelIndexList found =
            p.model()->match(p.model()->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    // The cast holds for tmod and tmod2 items, whose shared factory builds a TestModule. For an
    // item without a module the result is null.
    TestModule *moduleOf(TorkwinProject &p, const QString &label)
    {
        TorkModule *m = nullptr;
        p.findModuleByIndex(item(p, label), m);
        return static_cast<TestModule *>(m);
    }

    // Type and text both have to match, so broadcasts of the same type can be told apart by their
    // text.
    static int countTaken(TestModule *m, int type, const QString &text)
    {
        int n = 0;
        for (const TakenMessage &t : m->taken())
            n += (t.msg.type == type && t.msg.text() == text) ? 1 : 0;
        return n;
    }

    TempFolderOverride tmp;
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(ProjectModules, LoadBuildsOneModulePerTopLevelItemWithAFactory)
{
    TorkwinProject p;
    QString error;
    ASSERT_TRUE(p.load(path, error)) << error.toStdString();
    EXPECT_FALSE(p.isModified());
    // A and B count. Odd has no factory, and the setup items are not directly below the project
    // item.
    EXPECT_EQ(p.moduleMap().size(), 2);
    TestModule *a = moduleOf(p, QStringLiteral("A"));
    TestModule *b = moduleOf(p, QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name(), QStringLiteral("A"));
    EXPECT_TRUE(a->isRunning());
    TorkModule *none = nullptr;
    EXPECT_FALSE(p.findModuleByIndex(item(p, QStringLiteral("Odd")), none));
    EXPECT_FALSE(p.findModuleByIndex(item(p, QStringLiteral("A setup")), none));
    // A failed lookup must not leave a pointer behind in the caller's variable.
    EXPECT_EQ(none, nullptr);
    // Depth bookkeeping is in place and not a change.
    EXPECT_EQ(p.model()->domElement(item(p, QStringLiteral("A setup"))).attribute(QStringLiteral("moduleDepth")),
              QStringLiteral("2"));

    // Removing an element stops exactly its module.
    QPointer<TorkModule> keptA(a), goneB(b);
    ASSERT_TRUE(p.removeModule(QStringLiteral("B"), QString(), QModelIndex()));
    // The module object may outlive the call that removes it, so its end is awaited through the
    // QPointer. The raw pointer b must not be used from the removal on.
    EXPECT_TRUE(waitUntil([&] { return goneB.isNull(); }, 20000));
    EXPECT_EQ(keptA.data(), a);
    EXPECT_TRUE(p.isModified());

    // Closing removes them all and leaves an empty project.
    p.close(false);
    // The map has to be empty as soon as close returns, while the module object itself is given
    // time to go.
    EXPECT_TRUE(p.moduleMap().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return keptA.isNull(); }, 20000));
    EXPECT_FALSE(p.model()->hasRoot());
    EXPECT_TRUE(p.filePath().isEmpty());
    EXPECT_FALSE(p.isModified());
}

TEST_F(ProjectModules, EachModuleHasOneBroadcastLinkAfterRepeatedAdds)
{
    TorkwinProject p;
    QString error;
    ASSERT_TRUE(p.load(path, error)) << error.toStdString();
    QDomDocument d;
    d.setContent(QStringLiteral("<module label=\"C\" type=\"tmod\"/>"));
    ASSERT_TRUE(p.addModule(QString(), QString(), QString(), QModelIndex(), QString(), d.documentElement()));
    // The same element is added a second time. The clash of labels is settled by a number, giving
    // "C" and "C 1", and the map grows from two modules to four.
    ASSERT_TRUE(p.addModule(QString(), QString(), QString(), QModelIndex(), QString(), d.documentElement()));
    p.startModules();
    ASSERT_EQ(p.moduleMap().size(), 4);

    QList<TestModule *> modules;
    for (const QString &label : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("C 1")})
        modules << moduleOf(p, label);
    // A label that was not found would leave a null pointer in the list, and the loop below
    // dereferences every entry.
    ASSERT_EQ(modules.count(nullptr), 0);

    QSignalSpy retransmitted(&p, &TorkwinProject::broadcastRetransmitted);
    p.broadcast(TorkMessage(TM_START, TS_INFO, QStringLiteral("first")));
    // A second broadcast behind the first: once it arrived, any duplicate of
    // the first would have arrived too.
    p.broadcast(TorkMessage(TM_START, TS_INFO, QStringLiteral("second")));
    // The signal counts broadcasts, not receivers: two calls give 2, although four modules listen.
    EXPECT_EQ(retransmitted.count(), 2);
    for (TestModule *m : modules) {
        SCOPED_TRACE(m->name().toStdString());
        // Messages are taken in order, so the wait is for the second one. A module linked twice
        // would by then have taken "first" two times.
        ASSERT_TRUE(waitUntil([&] { return countTaken(m, TM_START, QStringLiteral("second")) > 0; }, 20000));
        EXPECT_EQ(countTaken(m, TM_START, QStringLiteral("first")), 1);
        EXPECT_EQ(countTaken(m, TM_START, QStringLiteral("second")), 1);
    }
}

TEST_F(ProjectModules, SaveStampsTheProjectInfo)
{
    // Title and version come from the shared configuration variables and have to be in place
    // before the save that writes them into the stamp.
    configVariables().insert(QStringLiteral("AppTitle"), QStringLiteral("Torkwin"));
    configVariables().insert(QStringLiteral("AppVersion"), QStringLiteral("9.8.7"));
    TorkwinProject p;
    QString error;
    ASSERT_TRUE(p.load(path, error)) << error.toStdString();
    // Date and time are checked by shape only, since the moment of saving is not known. The user
    // name enters with its first three characters, escaped because it may contain characters with
    // a meaning in a pattern.
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d Torkwin 9\\.8\\.7 ")
        + QRegularExpression::escape(systemUserName().left(3));

    ASSERT_TRUE(p.save(path, error)) << error.toStdString();
    const QString first = p.projectInfoStamp();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^created ") + stamp + QLatin1Char('$')).match(first).hasMatch())
        << first.toStdString();
    EXPECT_FALSE(p.isModified()) << "the stamp is bookkeeping";

    ASSERT_TRUE(p.save(path, error));
    // The second save has to keep the "created" part word for word and append a "modified" part to
    // it.
    const QString second = p.projectInfoStamp();
    EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(first) + QStringLiteral(", modified ")
                                   + stamp + QLatin1Char('$'))
                    .match(second)
                    .hasMatch())
        << second.toStdString();
    // A third save replaces the "modified" part instead of adding another, so the stamp does not
    // grow with each save.
    ASSERT_TRUE(p.save(path, error));
    EXPECT_TRUE(p.projectInfoStamp().startsWith(first + QStringLiteral(", modified ")));
    EXPECT_EQ(p.projectInfoStamp().count(QStringLiteral("modified")), 1);
    // Written to the file as well.
    ASSERT_TRUE(p.load(path, error));
    EXPECT_TRUE(p.projectInfoStamp().startsWith(first));

    // An info text that starts with "noupdate" has to come through a save unchanged, whether it
    // stands alone or is followed by more text.
    for (const QString &frozen : {QStringLiteral("noupdate"), QStringLiteral("noupdate, kept as it is")}) {
        p.setProjectInfo(QStringLiteral("projectinfo"), frozen);
        ASSERT_TRUE(p.save(path, error));
        EXPECT_EQ(p.projectInfoStamp(), frozen);
    }
}

TEST_F(ProjectModules, UserLevelAccessAndPanelIndexes)
{
    TorkwinProject p;
    QSignalSpy levels(&p, &TorkwinProject::userLevelChanged);
    p.setUserLevel(1);
    p.setUserLevel(1);
    // Setting the level it already has must not signal again, so two calls give one signal.
    EXPECT_EQ(levels.count(), 1);
    QString error;
    ASSERT_TRUE(p.load(path, error)) << error.toStdString();
    EXPECT_EQ(p.userLevel(), 1) << "a new model takes over the user level";
    EXPECT_TRUE(p.isIndexAccessible(item(p, QStringLiteral("A"))));
    // B asks for level 2 and is closed at level 1. It opens at exactly 2, so the required level
    // itself is enough. A names no level and is open at 1.
    EXPECT_FALSE(p.isIndexAccessible(item(p, QStringLiteral("B"))));
    p.setUserLevel(2);
    EXPECT_TRUE(p.isIndexAccessible(item(p, QStringLiteral("B"))));

    auto labels = [&](bool all) {
        QStringList out;
        for (const QPersistentModelIndex &i : p.panelIndexes(all))
            out << i.data().toString();
        return out;
    };
    // Without the flag only the four items marked panelVisible="1" are returned, with it all six,
    // both times in document order. The level is 2 by now, so B is accessible.
    EXPECT_EQ(labels(false), (QStringList{"Home", "A", "A setup", "Odd"}));
    EXPECT_EQ(labels(true), (QStringList{"Home", "A", "A setup", "A hidden", "B", "Odd"}));
}

TEST_F(ProjectModules, MessageLogRecordsBroadcastsAndModuleOutput)
{
    QTemporaryDir logs;
    TorkDebugLog::setLogFolder(logs.path());
    // The setting has to be there before the project is constructed. It is removed right
    // afterwards, so the log must have been opened by the constructor and the setting does not
    // leak into later tests.
    QSettings().setValue(QStringLiteral("DebugMode"), 2);
    {
        // The inner block ends the life of the project, so the final reading of the log happens
        // after the project is gone.
        TorkwinProject p;
        QSettings().remove(QStringLiteral("DebugMode"));
        ASSERT_TRUE(p.messageLog() && p.messageLog()->isOpen());
        QString error;
        ASSERT_TRUE(p.load(path, error)) << error.toStdString();
        p.startModules();
        TestModule *a = moduleOf(p, QStringLiteral("A"));
        ASSERT_TRUE(a);
        a->post([](TestWorker &w) { w.sendToMaster(TorkMessage(TM_STOP, TS_INFO, QStringLiteral("upward")), false); });
        p.broadcast(TorkMessage(TM_START, TS_INFO, QStringLiteral("to all")));
        // The module's message takes its own time to reach the file, so the file is read again
        // until the text turns up.
        ASSERT_TRUE(waitUntil(
            [&] {
                QString text;
                readTextFile(TorkDebugLog::filePathFor(QStringLiteral("torkmessages")), text);
                return text.contains(QStringLiteral("upward"));
            },
            20000));
    }
    QString text;
    ASSERT_TRUE(readTextFile(TorkDebugLog::filePathFor(QStringLiteral("torkmessages")), text));
    EXPECT_TRUE(text.contains(QStringLiteral("broadcast: :TM_START:TS_INFO:to all"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("upward")), 1) << "one log link per module";
    // The log folder is a global setting and must be reset before the temporary folder is deleted
    // at the end of the test.
    TorkDebugLog::setLogFolder(QString());

    TorkwinProject quiet;
    EXPECT_EQ(quiet.messageLog(), nullptr);
}
