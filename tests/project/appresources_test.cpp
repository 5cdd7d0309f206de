// The start-up load is process-wide (registered resources, the loaded flag),
// so every scenario runs in a process of its own: the probe program copied
// into a temporary program folder next to the resource files made for it.
#include "project/config/configscrambler.h"
#include "project/config/userlevelpassword.h"

#include "probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Settings are written in list order, and names and values go in unescaped, so callers must pass
// Latin-1 text without angle brackets or ampersands, and names without quotes. An empty list still
// gives a well-formed document with an empty root, which the built-ins test uses as a document
// that overrides nothing.
QByteArray configDoc(const QList<QPair<QString, QString>> &settings)
{
    QByteArray out = "<?xml version=\"1.0\"?>\n<Configuration>\n";
    for (const auto &s : settings)
        out += "  <Setting name=\"" + s.first.toLatin1() + "\">" + s.second.toLatin1() + "</Setting>\n";
    return out + "</Configuration>\n";
}

QByteArray scrambled(const QByteArray &plain)
{
    return scrambleConfigBytes(plain).toLatin1();
}

// Compiles a binary resource file holding the given resources at the root.
void makeRcc(const QString &rccPath, const QMap<QString, QByteArray> &resources)
{
    // The folder and everything staged in it vanish when the function returns, so rcc must have
    // finished by then; only the file at rccPath outlives the call.
    QTemporaryDir stage;
    // A failed ASSERT leaves only this helper, not the test that called it. The caller then
    // carries on without the resource file and fails at its own checks.
    ASSERT_TRUE(stage.isValid());
    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\"><qresource prefix=\"/\">\n";
    for (auto it = resources.cbegin(); it != resources.cend(); ++it) {
        // The key serves as both file name and resource name. QFile creates no folders, so keys
        // must be plain names. Its destructor closes the file at the end of each turn, which puts
        // the content on disk before rcc reads it.
        QFile f(stage.filePath(it.key()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
        qrc += "<file>" + it.key().toLatin1() + "</file>\n";
    }
    qrc += "</qresource></RCC>\n";
    // rcc looks up relative entries from the folder of the qrc file, so it has to lie next to the
    // staged files. A resource must not be called r.qrc itself, or it would be overwritten here.
    QFile q(stage.filePath(QStringLiteral("r.qrc")));
    ASSERT_TRUE(q.open(QIODevice::WriteOnly));
    q.write(qrc);
    // Unlike the files in the loop, q is still in scope when rcc starts, so it is closed by hand
    // to flush the buffered text.
    q.close();
    QProcess rcc;
    // With -binary, rcc writes a file that can be registered at run time instead of C++ source to
    // compile in.
    rcc.start(QStringLiteral(TORKWIN_RCC), {QStringLiteral("-binary"), q.fileName(), QStringLiteral("-o"), rccPath});
    ASSERT_TRUE(rcc.waitForFinished(120000));
    ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
}

const QString kMain = QStringLiteral("Torkwin.config.enc");
const QString kUser = QStringLiteral("Torkwin.user.config.enc");
const QString kRuntime = QStringLiteral("Torkwin.runtime.config.enc");

// One start-up load: which resource files exist, what they hold and what must come out. Rows are
// filled by position, so new members have to respect this order. A false "loaded" does not mean
// that nothing was read: with user and runtime both missing, "Source" is still "main".
struct Scenario {
    const char *name;
    // False means that the file is not created at all, which is a different case from a file that
    // exists but lacks the wanted document.
    bool hasMainRcc = true;
    bool hasUserRcc = true;
    QMap<QString, QByteArray> mainRcc;
    QMap<QString, QByteArray> userRcc;
    bool loaded;
    QString source; // expected value of "Source"; "<absent>" when unset
};

} // namespace

TEST(ApplicationResources, LoadOrderOfMainUserAndRuntimeDocuments)
{
    // Each document sets "Source" to its own name, so the final value shows which one was applied
    // last. "MainOnly" and "RuntimeOnly" appear in one document each and show whether that
    // document was read at all.
    const QByteArray main = scrambled(configDoc({{"Source", "main"}, {"MainOnly", "m"}}));
    const QByteArray user = scrambled(configDoc({{"Source", "user"}}));
    const QByteArray runtime = scrambled(configDoc({{"Source", "runtime"}, {"RuntimeOnly", "r"}}));
    // The Setting element is still open when the root closes, so the XML is not well-formed. It
    // names a "Source" all the same: in the row with a broken main document, a half-applied one
    // would show as "user" where "<absent>" is expected.
    const QByteArray broken = scrambled("<Configuration><Setting name=\"Source\">user</Configuration>");

    // The filler text files let a resource file exist while its document is missing. In the last
    // row the main file holds both needed documents and still nothing is loaded, so both resource
    // files must be present before any document counts.
    const Scenario scenarios[] = {
        {"user wins, runtime unread", true, true, {{kMain, main}}, {{kUser, user}, {kRuntime, runtime}}, true, "user"},
        {"runtime when user missing", true, true, {{kMain, main}}, {{kRuntime, runtime}}, true, "runtime"},
        {"runtime when user broken",
         true,
         true,
         {{kMain, main}},
         {{kUser, broken}, {kRuntime, runtime}},
         true,
         "runtime"},
        {"user and runtime both missing",
         true,
         true,
         {{kMain, main}},
         {{QStringLiteral("other.txt"), "x"}},
         false,
         "main"},
        {"main document missing", true, true, {{QStringLiteral("other.txt"), "x"}}, {{kUser, user}}, false, "<absent>"},
        {"main document broken", true, true, {{kMain, broken}}, {{kUser, user}}, false, "<absent>"},
        {"documents may sit in either file",
         true,
         true,
         {{kMain, main}, {kUser, user}},
         {{QStringLiteral("o.txt"), "x"}},
         true,
         "user"},
        {"Torkwin.rcc missing", false, true, {}, {{kUser, user}}, false, "<absent>"},
        {"Torkwin.user.rcc missing", true, false, {{kMain, main}, {kUser, user}}, {}, false, "<absent>"},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // A fresh folder for each turn keeps the resource files of one scenario from being found
        // by the next.
        QTemporaryDir program;
        if (s.hasMainRcc)
            makeRcc(program.filePath(QStringLiteral("Torkwin.rcc")), s.mainRcc);
        if (s.hasUserRcc)
            makeRcc(program.filePath(QStringLiteral("Torkwin.user.rcc")), s.userRcc);
        const ProbeResult r = runProgram(installProbe(program.path()),
                                         {QStringLiteral("load"), QStringLiteral("Source"), QStringLiteral("MainOnly"),
                                          QStringLiteral("RuntimeOnly")});
        // The probe is expected to exit with 0 even where the load fails, since that result comes
        // back as the "loaded" value. Any other code means the run itself went wrong, and the
        // remaining scenarios are skipped.
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_EQ(r.values.value(QStringLiteral("loaded")), s.loaded ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(r.values.value(QStringLiteral("Source")), s.source);
        // Derived from the expected source: "runtime" demands "r", anything else demands
        // "<absent>". In the first row the runtime document is present but must stay unread, which
        // "Source" alone could not prove, as "user" might simply have been applied after it.
        const bool runtimeRead = s.source == QLatin1String("runtime");
        EXPECT_EQ(r.values.value(QStringLiteral("RuntimeOnly")),
                  runtimeRead ? QStringLiteral("r") : QStringLiteral("<absent>"));
        // The later document is laid over the main one rather than replacing it, so a setting that
        // only the main document has must survive.
        if (s.source == QLatin1String("user") || runtimeRead) {
            EXPECT_EQ(r.values.value(QStringLiteral("MainOnly")), QStringLiteral("m"));
        }
    }
}

TEST(ApplicationResources, BuiltInsAndASecondLoad)
{
    QTemporaryDir program;
    makeRcc(program.filePath(QStringLiteral("Torkwin.rcc")),
            {{kMain, scrambled(configDoc({{"AppTitle", "Probe"}, {"AppVersion", "overridden"}}))}});
    // The user document sets nothing, but it has to be there: without a user or runtime document
    // the load would report failure.
    makeRcc(program.filePath(QStringLiteral("Torkwin.user.rcc")), {{kUser, scrambled(configDoc({}))}});
    const QString probe = installProbe(program.path());
    const ProbeResult r =
        runProgram(probe,
                   {QStringLiteral("load"), QStringLiteral("--twice"), QStringLiteral("AppExeDir"),
                    QStringLiteral("AppExePath"), QStringLiteral("AppVersion"), QStringLiteral("AppTitle")});
    EXPECT_EQ(r.values.value(QStringLiteral("loaded")), QStringLiteral("1"));
    EXPECT_EQ(r.values.value(QStringLiteral("second")), QStringLiteral("1"));
    EXPECT_EQ(r.values.value(QStringLiteral("changed")), QStringLiteral("0"));
    // The expected folder is made canonical because the temporary path may run through a symbolic
    // link, and the probe reports the resolved form.
    EXPECT_EQ(r.values.value(QStringLiteral("AppExeDir")), QDir(program.path()).canonicalPath());
    EXPECT_EQ(r.values.value(QStringLiteral("AppExePath")),
              QDir(program.path()).canonicalPath() + QStringLiteral("/torkwin_config_probe"));
    EXPECT_EQ(r.values.value(QStringLiteral("AppVersion")), QStringLiteral("overridden"))
        << "a document may override a built-in";

    // Without any document the built-ins still hold the program's own values.
    QTemporaryDir bare;
    // Both documents exist but are empty, so the load has what it needs while the version can only
    // come from the built-ins.
    makeRcc(bare.filePath(QStringLiteral("Torkwin.rcc")), {{kMain, scrambled(configDoc({}))}});
    makeRcc(bare.filePath(QStringLiteral("Torkwin.user.rcc")), {{kUser, scrambled(configDoc({}))}});
    const ProbeResult b = runProgram(installProbe(bare.path()), {QStringLiteral("load"), QStringLiteral("AppVersion")});
    // This literal must change together with the program's built-in version.
    EXPECT_EQ(b.values.value(QStringLiteral("AppVersion")), QStringLiteral("v2.0.16"));
}

// The program folder of the build itself: both resource files, read by the
// real loader, with a complete default configuration.
TEST(ApplicationResources, BuildProgramFolderIsComplete)
{
    const QString bin = QStringLiteral(TORKWIN_PROGRAM_FOLDER);
    // The probe is installed away from the build's folder and pointed there by --program-folder,
    // so nothing can be picked up merely because it lies beside the probe.
    QTemporaryDir elsewhere;
    const QStringList keys = {QStringLiteral("OrganizationName"),
                              QStringLiteral("AppTitle"),
                              QStringLiteral("InfoUrl"),
                              QStringLiteral("DefaultUiMode"),
                              QStringLiteral("AllowDifferentUiMode"),
                              QStringLiteral("AllowCmdLineArgs"),
                              QStringLiteral("ShowAboutOnStartup"),
                              QStringLiteral("UserLevelNames"),
                              QStringLiteral("UserLevelPasswords"),
                              QStringLiteral("StdTemplate"),
                              QStringLiteral("AllowGenerateRuntime"),
                              QStringLiteral("UpdateUrl"),
                              QStringLiteral("UpdateUserPrefix"),
                              QStringLiteral("HelpFile"),
                              QStringLiteral("SupportUrl"),
                              QStringLiteral("AppExeDir")};
    const QStringList resources = {QStringLiteral(":/Styles/TorkwinStylesheet.css"),
                                   QStringLiteral(":/Styles/TorkwinStylesheetTouch.css"), QStringLiteral(":about.html"),
                                   QStringLiteral(":torkwin_runtime_sfxconfig.txt")};
    const QStringList images = {QStringLiteral(":AppIcon.png"),
                                QStringLiteral(":ToolbarLogo.png"),
                                QStringLiteral(":/Icons/Icons/status_green_16x16.png"),
                                QStringLiteral(":/Icons/Icons/status_scaled_16x16.png"),
                                QStringLiteral(":/Icons/Icons/button_background.png"),
                                QStringLiteral(":/Icons/Icons/button_overlay_red.png"),
                                QStringLiteral(":/Icons/Icons/button_drive.png"),
                                QStringLiteral(":/Pics/Icons/graphics_node_shadow_48x48.png"),
                                QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/User.png"),
                                QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png"),
                                QStringLiteral(":/Toolbar/Icons/Toolbars2/Update.png"),
                                QStringLiteral(":/Toolbar/Icons/toolbar_32x32_Remove.png"),
                                QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Play.png")};
    // Options with their values go first, then the bare setting names whose values are to be
    // reported.
    QStringList args{QStringLiteral("load"), QStringLiteral("--program-folder"), bin};
    for (const QString &r : resources)
        args << QStringLiteral("--exists") << r;
    for (const QString &i : images)
        args << QStringLiteral("--image") << i;
    args << keys;
    const ProbeResult r = runProgram(installProbe(elsewhere.path()), args);
    ASSERT_EQ(r.values.value(QStringLiteral("loaded")), QStringLiteral("1")) << r.output.toStdString();
    EXPECT_EQ(r.values.value(QStringLiteral("AppTitle")), QStringLiteral("Torkwin"));
    EXPECT_EQ(r.values.value(QStringLiteral("AllowCmdLineArgs")), QStringLiteral("1"));
    EXPECT_EQ(r.values.value(QStringLiteral("AppExeDir")), bin);
    // Only the marker for an unset key fails here; a setting that is present but empty passes.
    for (const QString &k : keys)
        EXPECT_NE(r.values.value(k), QStringLiteral("<absent>")) << k.toStdString();
    for (const QString &res : resources)
        EXPECT_EQ(r.values.value(QStringLiteral("exists:") + res), QStringLiteral("1")) << res.toStdString();
    for (const QString &img : images)
        EXPECT_EQ(r.values.value(QStringLiteral("image:") + img), QStringLiteral("1")) << img.toStdString();

    // Levels and passwords line up; passwords are stored only as hashes.
    const QStringList names = r.values.value(QStringLiteral("UserLevelNames")).split(QLatin1Char(','));
    const QStringList passwords = r.values.value(QStringLiteral("UserLevelPasswords")).split(QLatin1Char(','));
    EXPECT_EQ(names.size(), passwords.size());
    // Guards against a list of nothing but empty fields, for which the loop below would check no
    // hash and still pass.
    bool anyPassword = false;
    for (const QString &field : passwords) {
        if (field.isEmpty())
            continue;
        anyPassword = true;
        EXPECT_TRUE(isUserLevelPasswordHash(field)) << field.toStdString();
    }
    EXPECT_TRUE(anyPassword);
}
