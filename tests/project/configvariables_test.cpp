/*
 * Checks how configuration documents become named values and how those values are then used in
 * texts, flags and folders. loadConfigResource() fills whatever map it is given, whereas
 * expansion, flags and the working folder read the one map behind configVariables(). As that map
 * outlives a single test, the fixture clears it before and after each one. Documents are written
 * to temporary folders in scrambled and plain form, because the file name decides how they are
 * read.
 */
#include "project/config/configscrambler.h"
#include "project/config/configvariables.h"
#include "project/config/workingfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeBytes(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

// Each test starts from an empty configuration and leaves none behind.
class ConfigMap : public ::testing::Test
{
protected:
    // configVariables() returns a reference to the shared map, so clearing it here affects the
    // later lookups by name.
    void SetUp() override { configVariables().clear(); }
    void TearDown() override { configVariables().clear(); }
};

} // namespace

TEST_F(ConfigMap, ExpansionTable)
{
    auto &vars = configVariables();
    vars.insert(QStringLiteral("AppExeDir"), QStringLiteral("/opt/torkwin"));
    vars.insert(QStringLiteral("Bravo"), QStringLiteral("b[%%Charlie%%]")); // Charlie sorts later
    vars.insert(QStringLiteral("Charlie"), QStringLiteral("c"));
    vars.insert(QStringLiteral("Delta"), QStringLiteral("d[%%Bravo%%]")); // Bravo sorts earlier
    vars.insert(QStringLiteral("Empty"), QString());

    struct Case {
        const char *in, *out;
    };
    // The results are those of one pass through the names in key order. "%%Bravo%%" becomes
    // "b[%%Charlie%%]", and Charlie, coming next, turns it into "b[c]". "%%Delta%%" becomes
    // "d[%%Bravo%%]" when Bravo's turn is already over, so that reference stays. Unknown names,
    // names in other letter case and single percent signs are left as they are.
    const Case cases[] = {
        {"%%AppExeDir%%/Templates", "/opt/torkwin/Templates"},
        {"%%appexedir%%/Templates", "%%appexedir%%/Templates"},
        {"%%Unknown%% stays", "%%Unknown%% stays"},
        {"%%Bravo%%", "b[c]"},
        {"%%Delta%%", "d[%%Bravo%%]"},
        {"x%%Empty%%y", "xy"},
        {"%%Charlie%%%%Charlie%%", "cc"},
        {"%Charlie% %%Charlie% 100%", "%Charlie% %%Charlie% 100%"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expandConfigVariables(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(ConfigMap, ValuesAndFlags)
{
    struct Case {
        const char *value;
        bool flag;
    };
    // A flag is set by a whole decimal number above zero. Words, fractions, hex notation and the
    // empty value count as not set, just like a missing name.
    const Case cases[] = {{"1", true},    {"2", true}, {"0", false},   {"-1", false},
                          {"yes", false}, {"", false}, {"1.5", false}, {"0x1", false}};
    for (const Case &c : cases) {
        configVariables().insert(QStringLiteral("Flag"), QString::fromUtf8(c.value));
        EXPECT_EQ(configFlag(QStringLiteral("Flag")), c.flag) << c.value;
    }
    EXPECT_EQ(configValue(QStringLiteral("Missing")), QString());
    EXPECT_FALSE(configFlag(QStringLiteral("Missing")));
    // Both spellings are present with opposite values, so a lookup that ignored letter case could
    // return the wrong one.
    configVariables().insert(QStringLiteral("flag"), QStringLiteral("1"));
    configVariables().insert(QStringLiteral("Flag"), QStringLiteral("0"));
    EXPECT_FALSE(configFlag(QStringLiteral("Flag"))) << "names are case-sensitive";
}

TEST_F(ConfigMap, DocumentsFillTheMapInDocumentOrder)
{
    QTemporaryDir dir;
    // The bytes are Latin-1, where E9 is é. Scrambling takes them as they are.
    const QByteArray plain =
        "<?xml version=\"1.0\"?>\n"
        "<Config unrelated=\"1\">\n"
        "  <Setting name=\"AppTitle\">First</Setting>\n"
        "  <Group><Deeper><Setting name=\"Nested\">deep <b>bold</b> text</Setting></Deeper></Group>\n"
        "  <Setting>no name</Setting>\n"
        "  <Other name=\"Ignored\">x</Other>\n"
        "  <Setting name=\"AppTitle\">Second</Setting>\n"
        "  <Setting name=\"Latin\">Caf\xE9</Setting>\n"
        "</Config>\n";
    writeBytes(dir.filePath(QStringLiteral("c.enc")), scrambleConfigBytes(plain).toLatin1());
    // The plain copy is converted because an XML declaration without an encoding means UTF-8. Both
    // files then have to give the same values.
    writeBytes(dir.filePath(QStringLiteral("c.xml")), QString::fromLatin1(plain).toUtf8());

    for (const char *name : {"c.enc", "c.xml"}) {
        QMap<QString, QString> map;
        map.insert(QStringLiteral("Kept"), QStringLiteral("k"));
        ASSERT_TRUE(loadConfigResource(dir.filePath(QString::fromLatin1(name)), map)) << name;
        // A later setting replaces an earlier one of the same name.
        EXPECT_EQ(map.value(QStringLiteral("AppTitle")), QStringLiteral("Second")) << name;
        // The text of inner elements is joined in, without their tags.
        EXPECT_EQ(map.value(QStringLiteral("Nested")), QStringLiteral("deep bold text")) << name;
        // A setting without a name attribute is stored under the empty name rather than skipped.
        EXPECT_EQ(map.value(QString()), QStringLiteral("no name")) << name;
        EXPECT_EQ(map.value(QStringLiteral("Latin")), QStringLiteral("Café")) << name;
        // Loading adds to the map and does not empty it first, so several documents can be laid
        // over one another.
        EXPECT_EQ(map.value(QStringLiteral("Kept")), QStringLiteral("k")) << name;
        EXPECT_FALSE(map.contains(QStringLiteral("Ignored"))) << name;
    }
}

TEST_F(ConfigMap, BrokenDocumentsContributeNothing)
{
    QTemporaryDir dir;
    // Setting A is complete before the error at B, which is never closed. A loader that stored
    // values while parsing would already have changed A from "before" to 1.
    const QByteArray broken = "<Config><Setting name=\"A\">1</Setting><Setting name=\"B\">2</Config>";
    writeBytes(dir.filePath(QStringLiteral("broken.enc")), scrambleConfigBytes(broken).toLatin1());
    writeBytes(dir.filePath(QStringLiteral("broken.xml")), broken);
    // A scrambled document stored under a plain name is not descrambled.
    writeBytes(dir.filePath(QStringLiteral("scrambled.xml")),
               scrambleConfigBytes("<C><Setting name=\"A\">1</Setting></C>").toLatin1());

    QMap<QString, QString> map;
    map.insert(QStringLiteral("A"), QStringLiteral("before"));
    const QMap<QString, QString> before = map;
    for (const char *name : {"broken.enc", "broken.xml", "scrambled.xml", "missing.enc"}) {
        EXPECT_FALSE(loadConfigResource(dir.filePath(QString::fromLatin1(name)), map)) << name;
        // The whole map is compared, so an added name would fail as well as a changed one.
        EXPECT_EQ(map, before) << name;
    }
}

TEST_F(ConfigMap, ReadTextFileExpanded)
{
    QTemporaryDir dir;
    configVariables().insert(QStringLiteral("AppTitle"), QStringLiteral("Torkwin"));
    writeBytes(dir.filePath(QStringLiteral("about.html")), "<h3>%%AppTitle%% €</h3>");
    // The old content shows that a successful read replaces the text. The failed read further down
    // has to empty it instead of leaving the previous page in place.
    QString text = QStringLiteral("stale");
    ASSERT_TRUE(readTextFileExpanded(dir.filePath(QStringLiteral("about.html")), text));
    EXPECT_EQ(text, QStringLiteral("<h3>Torkwin €</h3>"));
    EXPECT_FALSE(readTextFileExpanded(dir.filePath(QStringLiteral("none.html")), text));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ConfigMap, WorkingFolderFollowsTheFileAndDefaultsToProjects)
{
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("projects/demo")));
    // Demo.torkpro is not created: the folder part of the path is enough.
    setWorkingDirectory(dir.filePath(QStringLiteral("projects/demo/Demo.torkpro")));
    // The temporary folder may be reached through a symbolic link, while currentPath() can report
    // the resolved path; canonicalPath() makes the two comparable.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.filePath(QStringLiteral("projects/demo"))).canonicalPath());
    EXPECT_EQ(configValue(QStringLiteral("AppWorkingDir")), QDir::currentPath());

    // The title becomes a folder name below the user's documents, here TorkwinTitle/Projects.
    configVariables().insert(QStringLiteral("AppTitle"), QStringLiteral("TorkwinTitle"));
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/TorkwinTitle/Projects");
    EXPECT_EQ(defaultProjectsFolder(), expected);
    // The folder has to exist after the call, otherwise changing into it below would fail.
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // An empty file name selects the default projects folder.
    setWorkingDirectory(QString());
    EXPECT_EQ(QDir::currentPath(), QDir(expected).canonicalPath());
    EXPECT_EQ(configValue(QStringLiteral("AppWorkingDir")), QDir::currentPath());
    QDir::setCurrent(before);
}
