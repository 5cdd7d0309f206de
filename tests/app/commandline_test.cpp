/*
 * Checks how start arguments and the start configuration are combined into the start options,
 * without starting the program. A table feeds argument lists through the parser and compares the
 * resulting fields, so a new case is mostly a new row. Further tests cover the configured
 * defaults, the note left by a refused user level and the step that turns relative paths into
 * absolute ones. That step works on options that are already parsed, and takes the start folder as
 * a parameter.
 */
#include "app/torkcommandline.h"

#include <gtest/gtest.h>

namespace {
// The four default names give the levels 0 to 3. Passwords are matched to the names by position,
// so ",,secret" protects only level 2.
TorkStartConfig config(const char *names = "Operator,Service,Expert,Developer", bool allowArgs = true,
                       bool allowUiMode = true, const char *passwords = "")
{
    TorkStartConfig c;
    c.defaultUiMode = QStringLiteral("1");
    c.userLevelNames = QString::fromLatin1(names);
    c.userLevelPasswords = QString::fromLatin1(passwords);
    c.allowCmdLineArgs = allowArgs;
    c.allowDifferentUiMode = allowUiMode;
    return c;
}

// Lets a test write its arguments as a plain braced list. The table below holds vectors and
// therefore converts its arguments itself.
TorkStartOptions parse(const TorkStartConfig &c, std::initializer_list<const char *> args)
{
    QStringList list;
    for (const char *a : args)
        list << QString::fromUtf8(a);
    return TorkCommandLine::parse(c, list);
}
} // namespace

// Bad values are treated differently by option. A UI mode of 7 keeps the default 1, but one that
// is no number gives 0. User levels are clamped, so -4 becomes 0 and 99 becomes 3, and the debug
// mode is taken as it comes.
TEST(TorkCommandLine, ArgumentTable)
{
    struct Case {
        const char *name;
        TorkStartConfig config;
        std::vector<const char *> args;
        // The numbers in each row follow this order. A plain start gives 1, 1, 0: the configured
        // UI mode, user level 1 and no debugging.
        int guiMode, userLevel, debugMode;
        bool minimized;
        const char *project, *target, *resource;
    } cases[] = {
        {"defaults", config(), {}, 1, 1, 0, false, "", "", ""},
        {"quoted upper-case project",
         config(),
         {"  \"/home/u/My Bench.TORKZIP\" "},
         1,
         1,
         0,
         false,
         "/home/u/My Bench.TORKZIP",
         "",
         ""},
        {"later project wins", config(), {"a.torkpro", "b.torktpl"}, 1, 1, 0, false, "b.torktpl", "", ""},
        {"ui mode in capitals", config(), {"/UIMODE=3"}, 3, 1, 0, false, "", "", ""},
        {"ui mode out of range", config(), {"/uimode=7"}, 1, 1, 0, false, "", "", ""},
        {"ui mode no number", config(), {"/uimode=x"}, 0, 1, 0, false, "", "", ""},
        {"ui mode not allowed", config("A,B", true, false), {"/uimode=3"}, 1, 1, 0, false, "", "", ""},
        {"level negative", config(), {"/userlevel=-4"}, 1, 0, 0, false, "", "", ""},
        {"level above max", config(), {"/userlevel=99"}, 1, 3, 0, false, "", "", ""},
        {"level without names", config(""), {"/userlevel=5"}, 1, 0, 0, false, "", "", ""},
        {"level with password refused",
         config("A,B,C", true, true, ",,secret"),
         {"/userlevel=2"},
         1,
         1,
         0,
         false,
         "",
         "",
         ""},
        {"level without password",
         config("A,B,C", true, true, ",,secret"),
         {"/userlevel=0"},
         1,
         0,
         0,
         false,
         "",
         "",
         ""},
        {"debug unbounded", config(), {"/DebugMode=42"}, 1, 1, 42, false, "", "", ""},
        {"minimized", config(), {"/minimized"}, 1, 1, 0, true, "", "", ""},
        {"runtime skips text file",
         config(),
         {"p.torkzip", "-rt", "notes.txt", "out.EXE", "-rcc", "x.rcc"},
         1,
         1,
         0,
         false,
         "p.torkzip",
         "out.EXE",
         "x.rcc"},
        {"rt and exe in one", config(), {"-rtfoo.exe"}, 1, 1, 0, false, "", "-rtfoo.exe", ""},
        {"args not allowed",
         config("A,B", false),
         {"p.torkpro", "/userlevel=0", "/debugmode=3"},
         1,
         1,
         0,
         false,
         "",
         "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args;
        for (const char *a : c.args)
            args << QString::fromUtf8(a);
        // The rows on the runtime show that -rt waits for a program file: notes.txt is passed over
        // and out.EXE is taken, in any letter case. The project named earlier is kept.
        const TorkStartOptions o = TorkCommandLine::parse(c.config, args);
        EXPECT_EQ(o.guiMode, c.guiMode);
        EXPECT_EQ(o.userLevel, c.userLevel);
        EXPECT_EQ(o.debugMode, c.debugMode);
        EXPECT_EQ(o.startMinimized, c.minimized);
        EXPECT_EQ(o.projectPath, QString::fromUtf8(c.project));
        EXPECT_EQ(o.runtimeTarget, QString::fromUtf8(c.target));
        EXPECT_EQ(o.runtimeResource, QString::fromUtf8(c.resource));
    }
}

TEST(TorkCommandLine, DefaultUiModeAndLevelCount)
{
    TorkStartConfig c = config("A");
    // A default outside the range gives UI mode 0, while the 4 further down is accepted.
    c.defaultUiMode = QStringLiteral("9");
    TorkStartOptions o = TorkCommandLine::parse(c, {});
    EXPECT_EQ(o.guiMode, 0);
    EXPECT_EQ(o.maxUserLevel, 0);
    c.defaultUiMode = QStringLiteral("4");
    // Empty names are not counted. Of ",A,,B," only A and B remain, so the highest level is 1.
    c.userLevelNames = QStringLiteral(",A,,B,");
    o = TorkCommandLine::parse(c, {});
    EXPECT_EQ(o.guiMode, 4);
    EXPECT_EQ(o.maxUserLevel, 1);
}

TEST(TorkCommandLine, RefusedLevelIsNotedWithoutThePassword)
{
    // Level 1 has a password and is also the level used without any argument, so the level alone
    // cannot show the refusal. The note does, and it must not reveal the password.
    const TorkStartOptions o = parse(config("A,B", true, true, ",hunter2"), {"/userlevel=1"});
    EXPECT_EQ(o.userLevel, 1);
    ASSERT_EQ(o.notes.size(), 1);
    EXPECT_FALSE(o.notes.first().contains(QStringLiteral("hunter2")));
}

TEST(CommandLine, PathsMeanTheFolderTheProgramWasStartedIn)
{
    struct Row {
        QString project, target, resource;
        QString wantProject, wantTarget, wantResource;
    };
    // A resource without a folder, such as runtime.demo.rcc, stays as it is, while res/r.rcc is
    // placed below /bench. Steps upwards are resolved too, so ../up.torkzip becomes /up.torkzip.
    // Absolute and empty paths do not change.
    const QList<Row> rows = {
        {"sub/rel.torkpro", "out/rt.exe", "runtime.demo.rcc", "/bench/sub/rel.torkpro", "/bench/out/rt.exe",
         "runtime.demo.rcc"},
        {"../up.torkzip", "", "res/r.rcc", "/up.torkzip", "", "/bench/res/r.rcc"},
        {"/abs/p.torktpl", "/abs/rt.exe", "", "/abs/p.torktpl", "/abs/rt.exe", ""},
        {"", "", "", "", "", ""},
    };
    for (const Row &r : rows) {
        TorkStartOptions o;
        o.projectPath = r.project;
        o.runtimeTarget = r.target;
        o.runtimeResource = r.resource;
        resolveAgainstStartFolder(o, QStringLiteral("/bench"));
        EXPECT_EQ(o.projectPath, r.wantProject);
        EXPECT_EQ(o.runtimeTarget, r.wantTarget);
        EXPECT_EQ(o.runtimeResource, r.wantResource);
    }
}
