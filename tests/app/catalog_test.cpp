// TorkCatalog: reading and comparing catalogue files, and a whole check and
// installation against the loopback HTTP server with real zip components.
#include "app/network/torkcatalog.h"
#include "app/network/torknetaccessmanager.h"
#include "networktestutil.h"
#include "support/loopbackhttpserver.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a complete catalogue around the given package elements. Only the title and the date can
// be varied, and the description is fixed to "All files". The text goes in unescaped, so callers
// pass finished XML. With the defaults the version text becomes "Release 2016-11-03".
QByteArray catalogXml(const QByteArray &packages, const QByteArray &title = "Release",
                      const QByteArray &date = "2016-11-03 14:05:00.000")
{
    return "<?xml version=\"1.0\"?>\n<Catalog>\n <Title>" + title
        + "</Title>\n <Description>All files</Description>\n"
          " <GenerationDate>"
        + date + "</GenerationDate>\n" + packages + "</Catalog>\n";
}

QString writeCatalog(const QTemporaryDir &dir, const QByteArray &xml)
{
    // The counter is static, so two calls never share a path, even within one table loop: the
    // first file is c1-Catalog.torkctl, the next c2-Catalog.torkctl. The files vanish with the
    // temporary folder of the calling test.
    static int n = 0;
    const QString path = dir.path() + QStringLiteral("/c%1-Catalog.torkctl").arg(++n);
    writeBytes(path, xml);
    return path;
}

// A catalogue is accepted only with a title, a generation date, at least one package and enough
// links. Links are weighed against packages in total, not package by package: two packages with
// one link fail, while two links in the first package make up for a second package that has none.
TEST(CatalogFile, ValidityOfHeadersPackagesAndLinks)
{
    QTemporaryDir dir;
    const struct {
        const char *what;
        QByteArray xml;
        bool valid;
        // The number of packages read, which is checked for refused files too. Parsing goes on
        // past a rule that fails, so a package without links counts as 1 although the load returns
        // false, while broken XML leaves 0.
        int packages;
    } cases[] = {
        {"one package with one link",
         catalogXml("<Package name=\"a\" category=\"core\"><Link url=\"a.zip\"/></Package>"), true, 1},
        {"one package without links", catalogXml("<Package name=\"a\"/>"), false, 1},
        {"two packages, one link", catalogXml("<Package name=\"a\"><Link url=\"a\"/></Package><Package name=\"b\"/>"),
         false, 2},
        {"two links in the first of two packages",
         catalogXml("<Package name=\"a\"><Link url=\"a\"/><Link url=\"b\"/></Package><Package name=\"b\"/>"), true, 2},
        {"no packages", catalogXml(""), false, 0},
        {"packages and links nested anywhere",
         catalogXml("<Group><Package name=\"a\"><Files><Link url=\"x/a.bin\"/></Files></Package></Group>"), true, 1},
        {"no title", "<Catalog><Description/><GenerationDate/><Package><Link url=\"a\"/></Package></Catalog>", false,
         1},
        {"no generation date", "<Catalog><Title>T</Title><Description/><Package><Link url=\"a\"/></Package></Catalog>",
         false, 1},
        {"not XML", "<Catalog><Title>", false, 0},
        // Names that would leave the new program folder or the download folder.
        {"category with a separator", catalogXml("<Package category=\"../../etc\"><Link url=\"a\"/></Package>"), false,
         1},
        {"category of two dots", catalogXml("<Package category=\" .. \"><Link url=\"a\"/></Package>"), false, 1},
        {"link naming a parent folder", catalogXml("<Package><Link url=\"sub/..\"/></Package>"), false, 1},
        {"link without a file name", catalogXml("<Package><Link url=\"sub/\"/></Package>"), false, 1},
        {"link with a backslash", catalogXml("<Package><Link url=\"..\\evil.exe\"/></Package>"), false, 1},
        {"checksum that is not SHA-256", catalogXml("<Package><Link url=\"a\" sha256=\"abc\"/></Package>"), false, 1},
        {"checksum in capitals",
         catalogXml("<Package><Link url=\"a\" sha256=\"" + sha256Hex("a").toUpper().toLatin1() + "\"/></Package>"),
         true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each row, so that neither packages nor text from the row before can
        // satisfy the checks.
        TorkCatalog catalog(nullptr, QString(), QString());
        EXPECT_EQ(catalog.loadCatalogFile(writeCatalog(dir, c.xml), false), c.valid);
        EXPECT_EQ(catalog.packages().size(), c.packages);
        // The raw text is kept only after a successful load. Checking it against the expected
        // validity in both directions shows that a refused file leaves no text behind.
        EXPECT_EQ(catalog.catalogText().isEmpty(), !c.valid);
    }
}

TEST(CatalogFile, ReadsFieldsVersionAndWritesANewFileOnly)
{
    QTemporaryDir dir;
    TorkCatalog catalog(nullptr, QString(), QString());
    // Before the first load there is no version text, but the generation date already holds a
    // fixed placeholder in 1990 rather than an invalid date.
    EXPECT_EQ(catalog.versionText(), QString());
    EXPECT_EQ(catalog.generationDate().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
              QStringLiteral("1990-01-01 00:00:00.000"));
    ASSERT_TRUE(catalog.loadCatalogFile(
        writeCatalog(dir,
                     catalogXml("<Package name=\"App\" description=\"D\" category=\"core\" user=\"u\">"
                                "<Link url=\"bin/app.zip\"/><Link url=\"Grüße.txt\"/></Package>")),
        false));
    EXPECT_EQ(catalog.title(), QStringLiteral("Release"));
    EXPECT_EQ(catalog.description(), QStringLiteral("All files"));
    // The version text joins the title and the day of the generation date. The time of 14:05 is
    // dropped.
    EXPECT_EQ(catalog.versionText(), QStringLiteral("Release 2016-11-03"));
    const TorkCatalogPackage &p = catalog.packages().at(0);
    EXPECT_EQ(p.name, QStringLiteral("App"));
    EXPECT_EQ(p.description, QStringLiteral("D"));
    EXPECT_EQ(p.category, QStringLiteral("core"));
    EXPECT_EQ(p.user, QStringLiteral("u"));
    // Each package points back to the catalogue that read it, so the pointer is useful only while
    // that catalogue lives.
    EXPECT_EQ(p.owner, &catalog);
    ASSERT_EQ(p.links.size(), 2);
    EXPECT_EQ(p.links.at(0).url, QStringLiteral("bin/app.zip"));
    EXPECT_FALSE(p.links.at(0).downloaded);

    const QString copy = dir.path() + QStringLiteral("/copy.torkctl");
    // The first write succeeds because the path is free. The second call, with the same catalogue
    // and the same path, fails only because the file now exists.
    EXPECT_TRUE(catalog.writeCatalogFile(copy));
    EXPECT_FALSE(catalog.writeCatalogFile(copy)); // never over an existing file
    TorkCatalog reread(nullptr, QString(), QString());
    ASSERT_TRUE(reread.loadCatalogFile(copy, false));
    // The written file is read by a second object, so the comparison covers what went through the
    // disk and not what the first object still holds in memory.
    EXPECT_FALSE(reread.differsFrom(catalog));
    // The umlaut and the sharp s must survive both writing and reading, which fails if the two
    // sides use different encodings.
    EXPECT_EQ(reread.packages().at(0).links.at(1).url, QStringLiteral("Grüße.txt"));
    EXPECT_TRUE(readBytes(copy).contains("\n     <Package")); // indentation 5

    // keepState appends; a plain load starts again.
    ASSERT_TRUE(catalog.loadCatalogFile(copy, true));
    // The catalogue already holds one package and the copy adds the same one again, giving 1 + 1 =
    // 2. Appending does not merge duplicates.
    EXPECT_EQ(catalog.packages().size(), 2);
    ASSERT_TRUE(catalog.loadCatalogFile(copy, false));
    // Without keepState the two packages are dropped first, so only the one from the file remains.
    EXPECT_EQ(catalog.packages().size(), 1);

    // A catalogue that never loaded anything has nothing to write. It must return false and must
    // not leave an empty file, which would block a later write to the same path.
    TorkCatalog empty(nullptr, QString(), QString());
    EXPECT_FALSE(empty.writeCatalogFile(dir.path() + QStringLiteral("/none.torkctl")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/none.torkctl")));
}

// Compares one reference with variants that each change a single thing. Package description and
// user are left out of the comparison, while the description of the catalogue itself counts.
TEST(CatalogFile, DiffersInContentButNotInDescriptionsOrUsers)
{
    QTemporaryDir dir;
    const QByteArray base =
        "<Package name=\"A\" category=\"core\" description=\"d\" user=\"u\"><Link url=\"a.zip\"/></Package>";
    const struct {
        const char *what;
        QByteArray xml;
        // The result expected in both directions. Every variant must still be a valid catalogue,
        // since a failed load ends the test, so the link count row adds a link and does not remove
        // the only one.
        bool differs;
    } cases[] = {
        {"same", catalogXml(base), false},
        {"package description and user",
         catalogXml(
             "<Package name=\"A\" category=\"core\" description=\"x\" user=\"y\"><Link url=\"a.zip\"/></Package>"),
         false},
        {"title", catalogXml(base, "Other"), true},
        {"date", catalogXml(base, "Release", "2016-11-03 14:05:00.001"), true},
        {"catalogue description", QByteArray(catalogXml(base)).replace("All files", "Some files"), true},
        {"package name", catalogXml("<Package name=\"B\" category=\"core\"><Link url=\"a.zip\"/></Package>"), true},
        {"category", catalogXml("<Package name=\"A\" category=\"template\"><Link url=\"a.zip\"/></Package>"), true},
        {"link case", catalogXml("<Package name=\"A\" category=\"core\"><Link url=\"A.zip\"/></Package>"), true},
        {"link count",
         catalogXml("<Package name=\"A\" category=\"core\"><Link url=\"a.zip\"/><Link url=\"b\"/></Package>"), true},
        {"package count", catalogXml(base + "<Package name=\"C\"><Link url=\"c\"/></Package>"), true},
    };
    // Loaded once and only read in the loop, so each row is measured against the same state.
    TorkCatalog reference(nullptr, QString(), QString());
    ASSERT_TRUE(reference.loadCatalogFile(writeCatalog(dir, catalogXml(base)), false));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TorkCatalog other(nullptr, QString(), QString());
        ASSERT_TRUE(other.loadCatalogFile(writeCatalog(dir, c.xml), false));
        // The date row differs by one millisecond, although both catalogues show the same version
        // text. The comparison therefore has to use the full time stamp and not the displayed
        // version.
        EXPECT_EQ(reference.differsFrom(other), c.differs);
        // Asked the other way round as well. A comparison that only walked through its own
        // packages would miss the extra package when the shorter catalogue asks, and report a
        // difference only from the longer one.
        EXPECT_EQ(other.differsFrom(reference), c.differs);
    }
}

// Three category names are mapped to fixed folders, and the match respects case: "template" gives
// Templates, but "Template" stays as it is. Other names are used as folder names after trimming
// and joining runs of blanks, so "  other   files " becomes "other files". The core category and
// blank ones give no subfolder.
TEST(CatalogFile, CategoriesChooseTheDestinationFolder)
{
    const struct {
        const char *category;
        const char *folder;
    } cases[] = {
        {"template", "Templates"},
        {"project", "Projects"},
        {"whatsnew", "WhatsNew"},
        {"core", ""},
        {"Template", "Template"},
        {"  other   files ", "other files"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TorkCatalog::destinationFolderFor(QString::fromLatin1(c.category)), QString::fromLatin1(c.folder))
            << c.category;
}

// A whole check and installation: server, catalogue, components.
class CatalogInstallTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // listening server. The install folder is created in advance because some tests look into it
    // after an installation that must write nothing.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        installFolder = home.path() + QStringLiteral("/Release 2016-11-03");
        QDir().mkpath(installFolder);
    }

    // Publishes the catalogue and its components below /catalog/.
    void publish(const QByteArray &packages, const QMap<QString, QByteArray> &components)
    {
        // The component keys must be written exactly like the link addresses in the packages,
        // because a link is resolved against the folder of the catalogue. Publishing again
        // replaces the catalogue under the same address, which lets one test serve several in
        // turn.
        server.setFile(QStringLiteral("/catalog/TWuser1-Catalog.torkctl"), catalogXml(packages));
        for (auto it = components.constBegin(); it != components.constEnd(); ++it)
            server.setFile(QStringLiteral("/catalog/") + it.key(), it.value());
    }

    // Downloads the published catalogue and returns the object ready for install(). The outcome
    // lands in the init members of the fixture, not in the return value. A test that calls this a
    // second time must set initDone back to false first, or the wait below ends at once and the
    // old results are read.
    std::unique_ptr<TorkCatalog> check(const QString &password = QStringLiteral("pw"))
    {
        auto catalog = std::make_unique<TorkCatalog>(nullptr, QStringLiteral("TWuser1"), password);
        // The network timeout of two seconds lies far below the 60 seconds waited further down, so
        // a stalled request is reported by the catalogue itself before the test gives up. The
        // short extraction delay only saves time.
        catalog->manager()->setTimeoutMs(2000);
        catalog->setExtractDelayMs(1);
        // The signals are connected before initialize() starts, so the first status text is not
        // missed. The handlers write into the fixture, which outlives the catalogues because the
        // tests hold those as locals.
        QObject::connect(catalog.get(), &TorkCatalog::statusChanged, [this](QString s) { statuses << s; });
        QObject::connect(catalog.get(), &TorkCatalog::catalogInitializationCompleted,
                         [this](bool ok, QString message, bool auth) {
                             initDone = true;
                             initOk = ok;
                             initMessage = message;
                             initAuth = auth;
                         });
        QObject::connect(catalog.get(), &TorkCatalog::catalogInstallCompleted,
                         [this](bool ok) { installResults << ok; });
        EXPECT_TRUE(catalog->initialize(server.baseUrl() + QStringLiteral("/catalog/TWuser1-Catalog.torkctl"),
                                        QStringLiteral("TWuser1-Catalog.torkctl")));
        // These checks are not fatal ones, because the ASSERT macros need a function that returns
        // nothing and this one hands back the catalogue.
        EXPECT_TRUE(waitUntil([&] { return initDone; }, 60000));
        return catalog;
    }

    // True only if exactly one result arrived and it was a success. A timeout, a reported failure
    // and a doubled signal all give false, so tests that expect a failure also compare
    // installResults with a single false. The list must be empty on entry, or the wait ends before
    // the installation has done anything.
    bool install(TorkCatalog &catalog)
    {
        catalog.startInstall(installFolder);
        return waitUntil([&] { return !installResults.isEmpty(); }, 60000) && installResults.size() == 1
            && installResults.first();
    }

    // Declared first and so destroyed last, after the home folder and the server. Catalogues
    // create their working folders below this path.
    TempDirOverride temp;
    QTemporaryDir home;
    LoopbackHttpServer server;
    QString installFolder;
    // Grows over the whole test, since check() and install() never clear it. Tests that look at
    // the first or last text of one phase clear it in between.
    QStringList statuses;
    bool initDone = false, initOk = false, initAuth = false;
    QString initMessage;
    QList<bool> installResults;
};

TEST_F(CatalogInstallTest, InstallsEveryPackageCoreFirstIntoItsFolder)
{
    // The core archive holds a readme.txt that the Notes package also brings, with different
    // content. Whichever is written last stays on disk, and that reveals the order of
    // installation.
    const QByteArray coreZip = makeZipBytes({{QStringLiteral("Torkwin"), "#!/bin/sh\necho new\n"},
                                             {QStringLiteral("readme.txt"), "from core"},
                                             {QStringLiteral("Drivers/x.so"), "driver"}});
    // The blank category writes into the program folder after the core
    // package, though it comes first in the catalogue.
    publish("<Package name=\"Notes\" category=\"   \"><Link url=\"notes/readme.txt\"/></Package>"
            "<Package name=\"Core\" category=\"core\"><Link url=\"bin/core.zip\"/></Package>"
            "<Package name=\"Std\" category=\"template\"><Link url=\"tpl/Standard.torktpl\"/></Package>"
            "<Package name=\"Demo\" category=\"project\"><Link url=\"Demo.torkzip\"/></Package>"
            "<Package name=\"News\" category=\"whatsnew\"><Link url=\"news/whatsnew.html\"/></Package>"
            "<Package name=\"Extra\" category=\" Extra   Files \"><Link url=\"extra/BIG.ZIP\"/></Package>",
            {{QStringLiteral("notes/readme.txt"), "from notes"},
             {QStringLiteral("bin/core.zip"), coreZip},
             {QStringLiteral("tpl/Standard.torktpl"), "template"},
             {QStringLiteral("Demo.torkzip"), "project"},
             {QStringLiteral("news/whatsnew.html"), "<p>new</p>"},
             {QStringLiteral("extra/BIG.ZIP"), "not unpacked"}});

    auto catalog = check();
    ASSERT_TRUE(initOk) << initMessage.toStdString();
    EXPECT_EQ(initMessage, QString());
    // Reading by value(0) gives an empty text for an empty list, so a missing status fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(statuses.value(0), QStringLiteral("Connecting to update server..."));
    EXPECT_EQ(catalog->catalogUrl(), server.baseUrl() + QStringLiteral("/catalog/TWuser1-Catalog.torkctl"));
    EXPECT_TRUE(QFileInfo(catalog->tempFolder()).fileName().startsWith(QStringLiteral("Catalog-tmp-")));
    // The working folder lies directly in the overridden temporary folder, so the test leaves
    // nothing in the one of the user.
    EXPECT_EQ(QFileInfo(catalog->tempFolder()).absolutePath(), QDir(temp.path()).absolutePath());

    // Attached after the catalogue has been fetched, so the six signals counted below belong to
    // the components alone. The statuses are cleared for the same reason.
    QSignalSpy progress(catalog.get(), &TorkCatalog::downloadProgress);
    statuses.clear();
    ASSERT_TRUE(install(*catalog)) << statuses.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(statuses.value(0), QStringLiteral("Downloading of 6 components started..."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Downloaded 1 out of 6 components.")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Downloaded 6 out of 6 components.")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Download complete. Copying files..."));
    ASSERT_EQ(progress.size(), 6);
    // Progress counts components and not bytes: the sixth and last signal carries 6 of 6, however
    // large the files are.
    EXPECT_EQ(progress.at(5).at(0).toLongLong(), 6);
    EXPECT_EQ(progress.at(5).at(1).toLongLong(), 6);
    // One at a time, in catalogue order.
    EXPECT_EQ(server.requestedPaths().mid(1),
              (QStringList{QStringLiteral("/catalog/notes/readme.txt"), QStringLiteral("/catalog/bin/core.zip"),
                           QStringLiteral("/catalog/tpl/Standard.torktpl"), QStringLiteral("/catalog/Demo.torkzip"),
                           QStringLiteral("/catalog/news/whatsnew.html"), QStringLiteral("/catalog/extra/BIG.ZIP")}));

    // Only the file name of a link is kept, so tpl/Standard.torktpl lands in Templates without the
    // tpl folder. The core archive is unpacked, while BIG.ZIP in another category is copied as it
    // is. The readme.txt from Notes shows that core went first, although Notes leads the
    // catalogue.
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("Torkwin"), "#!/bin/sh\necho new\n"},
        {QStringLiteral("readme.txt"), "from notes"},
        {QStringLiteral("Drivers/x.so"), "driver"},
        {QStringLiteral("Templates/Standard.torktpl"), "template"},
        {QStringLiteral("Projects/Demo.torkzip"), "project"},
        {QStringLiteral("WhatsNew/whatsnew.html"), "<p>new</p>"},
        {QStringLiteral("Extra Files/BIG.ZIP"), "not unpacked"},
    };
    // The whole tree is compared, so a file too many fails as well, for example a core.zip left
    // beside its unpacked content.
    EXPECT_EQ(filesBelow(installFolder), expected);
    EXPECT_EQ(catalog->whatsNewFile(), installFolder + QStringLiteral("/WhatsNew/whatsnew.html"));
    // No checksums in this catalogue: installed, but not verified.
    EXPECT_FALSE(catalog->isVerified());

    // The path is copied before the catalogue is destroyed. The temporary folder lasts as long as
    // the object and goes with it, while the installed files stay.
    const QString tempFolder = catalog->tempFolder();
    EXPECT_TRUE(QFileInfo(tempFolder).isDir());
    catalog.reset();
    EXPECT_FALSE(QFileInfo::exists(tempFolder));
    EXPECT_TRUE(QFileInfo(installFolder + QStringLiteral("/Torkwin")).isFile());
}

TEST_F(CatalogInstallTest, ChecksumsFromTheCatalogueVerifyEveryComponent)
{
    // The checksum is taken over the zip file as it is served, not over the entries inside it.
    const QByteArray zip = makeZipBytes({{QStringLiteral("Torkwin"), "binary"}});
    publish("<Package category=\"core\"><Link url=\"core.zip\" sha256=\"" + sha256Hex(zip).toLatin1()
                + "\"/></Package>"
                  "<Package category=\"template\"><Link url=\"a/same.txt\" sha256=\""
                + sha256Hex("first").toLatin1()
                + "\"/>"
                  "<Link url=\"b/same.txt\" sha256=\""
                + sha256Hex("second").toLatin1() + "\"/></Package>",
            {{QStringLiteral("core.zip"), zip},
             {QStringLiteral("a/same.txt"), "first"},
             {QStringLiteral("b/same.txt"), "second"}});
    auto catalog = check();
    ASSERT_TRUE(initOk);
    ASSERT_TRUE(install(*catalog));
    // True here because each of the three links carries a checksum and matches it. The first
    // same.txt must be judged before the second replaces it, since "second" would never match the
    // checksum of "first".
    EXPECT_TRUE(catalog->isVerified());
    // Two links of one file name share the temporary file: the later wins.
    EXPECT_EQ(readBytes(installFolder + QStringLiteral("/Templates/same.txt")), QByteArray("second"));
}

// The wrong component comes first and the second has no checksum at all. The failure must end the
// run before the second is even requested.
TEST_F(CatalogInstallTest, AComponentThatDiffersFromItsChecksumIsNeverInstalled)
{
    publish("<Package category=\"core\"><Link url=\"Torkwin\" sha256=\"" + sha256Hex("expected").toLatin1()
                + "\"/></Package><Package category=\"template\"><Link url=\"t.torktpl\"/></Package>",
            {{QStringLiteral("Torkwin"), "tampered"}, {QStringLiteral("t.torktpl"), "t"}});
    auto catalog = check();
    ASSERT_TRUE(initOk);
    EXPECT_FALSE(install(*catalog));
    // Tells a reported failure from a timeout, which would leave the list empty and make install()
    // return false just the same.
    EXPECT_EQ(installResults, QList<bool>{false});
    EXPECT_TRUE(statuses.contains(QStringLiteral("The downloaded file 'Torkwin' does not match its checksum.")));
    EXPECT_TRUE(filesBelow(installFolder).isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("/catalog/t.torktpl")), 0);
}

// The middle one of three components does not exist on the server, which shows what happens to the
// component before it and the one after it.
TEST_F(CatalogInstallTest, AFailedComponentStopsTheInstallation)
{
    publish(
        "<Package category=\"core\"><Link url=\"a.txt\"/><Link url=\"missing.txt\"/><Link url=\"c.txt\"/></Package>",
        {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("c.txt"), "c"}});
    auto catalog = check();
    ASSERT_TRUE(initOk);
    EXPECT_FALSE(install(*catalog));
    EXPECT_EQ(installResults, QList<bool>{false});
    // A component that fails is requested four times in total before the installation gives up.
    EXPECT_EQ(server.requestCount(QStringLiteral("/catalog/missing.txt")), 4);
    EXPECT_EQ(server.requestCount(QStringLiteral("/catalog/c.txt")), 0);
    // a.txt had been downloaded by then, yet it is not in the program folder: copying begins only
    // once the downloads are complete, so a failure halfway leaves the folder untouched.
    EXPECT_TRUE(filesBelow(installFolder).isEmpty());
    EXPECT_EQ(catalog->manager()->activeDownloads(), 0);
}

TEST_F(CatalogInstallTest, ArchivesThatWouldWriteOutsideTheFolderAreRefused)
{
    // Entries naming a parent folder, and a link, made by hand so no tool
    // cleans them up first.
    QTemporaryDir work;
    // The script takes two target paths. The first archive has a harmless entry ahead of the one
    // with "..", so a partial extraction would show. In the second, system 3 marks the entry as
    // made on Unix, where the upper 16 bits of external_attr hold the file mode: 0o120000 for a
    // link plus 0o777 gives 0o120777. The content of such an entry is the link target.
    const QString script = work.path() + QStringLiteral("/make.py");
    writeBytes(script,
               "import sys, zipfile, stat\n"
               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               "z.writestr('ok.txt', 'ok')\n"
               "z.writestr('../escaped.txt', 'x')\n"
               "z.close()\n"
               "z = zipfile.ZipFile(sys.argv[2], 'w')\n"
               "i = zipfile.ZipInfo('link'); i.create_system = 3; i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
               "z.writestr(i, '/etc')\n"
               "z.writestr('plain.txt', 'p')\n"
               "z.close()\n");
    const QString dotdot = work.path() + QStringLiteral("/dotdot.zip");
    const QString link = work.path() + QStringLiteral("/link.zip");
    // Needs python3 on the search path. If it cannot be started, execute() returns a negative
    // value, so the test fails here and not later on a missing archive.
    ASSERT_EQ(QProcess::execute(QStringLiteral("python3"), {script, dotdot, link}), 0);

    for (const QString &zip : {dotdot, link}) {
        SCOPED_TRACE(zip.toStdString());
        // The fixture is set up once for both archives, so the second pass has to clear what the
        // first one left. A remaining result would end the wait in install() too early, and a
        // remaining initDone the one in check().
        installResults.clear();
        statuses.clear();
        initDone = false;
        QDir(installFolder).removeRecursively();
        QDir().mkpath(installFolder);
        publish("<Package category=\"core\"><Link url=\"bad.zip\"/></Package>",
                {{QStringLiteral("bad.zip"), readBytes(zip)}});
        auto catalog = check();
        ASSERT_TRUE(initOk);
        EXPECT_FALSE(install(*catalog));
        EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("Could not extract from '")))
            << statuses.last().toStdString();
        // Not even ok.txt or plain.txt may appear. One bad entry refuses the archive as a whole,
        // not just that entry.
        EXPECT_TRUE(filesBelow(installFolder).isEmpty());
        // This is where "../escaped.txt" would end up when resolved from the install folder.
        EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/escaped.txt")));
        // isSymLink() looks at the link itself and not at its target, so a link pointing nowhere
        // would be noticed too.
        EXPECT_FALSE(QFileInfo(installFolder + QStringLiteral("/link")).isSymLink());
    }
}

// Three ways in which fetching the catalogue fails, each with its own message. Only the refused
// login sets the authentication flag, so a caller can tell when asking for the password again
// makes sense.
TEST_F(CatalogInstallTest, CatalogueDownloadFailures)
{
    // Refused login: the message names it.
    server.requireCredentials(QStringLiteral("TWuser1"), QStringLiteral("right"));
    publish("<Package><Link url=\"a\"/></Package>", {{QStringLiteral("a"), "a"}});
    auto refused = check(QStringLiteral("wrong"));
    EXPECT_FALSE(initOk);
    EXPECT_TRUE(initAuth);
    EXPECT_EQ(initMessage, QStringLiteral("User authentication failed. Please check the User Name and Password."));

    // Nothing there: the message names the address and the server's
    // answer, and it is no login failure.
    initDone = false;
    // The login has to go before the next check, which uses the password "pw". Otherwise the
    // server would refuse it again and hide the missing file.
    server.requireCredentials(QString(), QString());
    server.removeResource(QStringLiteral("/catalog/TWuser1-Catalog.torkctl"));
    auto missing = check();
    EXPECT_FALSE(initOk);
    EXPECT_FALSE(initAuth);
    EXPECT_TRUE(initMessage.startsWith(server.baseUrl()
                                       + QStringLiteral("/catalog/TWuser1-Catalog.torkctl could not be downloaded (")))
        << initMessage.toStdString();
    EXPECT_TRUE(initMessage.contains(QStringLiteral("Not Found"))) << initMessage.toStdString();

    // There, but not a catalogue.
    initDone = false;
    // The file arrives without a network error but holds a package without a link, so it fails the
    // validity rules when it is loaded.
    server.setFile(QStringLiteral("/catalog/TWuser1-Catalog.torkctl"), catalogXml("<Package/>"));
    auto invalid = check();
    EXPECT_FALSE(initOk);
    EXPECT_FALSE(initAuth);
    EXPECT_EQ(initMessage, QStringLiteral("Could not load downloaded catalog file."));
}

TEST_F(CatalogInstallTest, TheCatalogueFileIsKnownByItsNameInAnyCase)
{
    server.setFile(QStringLiteral("/catalog/X-CATALOG.TorkCtl"), catalogXml("<Package><Link url=\"a\"/></Package>"));
    TorkCatalog catalog(nullptr, QString(), QString());
    // The spy stands in for the handlers of check(), which uses a fixed file name and so cannot
    // serve this test. It must exist before initialize() is called.
    QSignalSpy done(&catalog, &TorkCatalog::catalogInitializationCompleted);
    ASSERT_TRUE(catalog.initialize(server.baseUrl() + QStringLiteral("/catalog/X-CATALOG.TorkCtl"),
                                   QStringLiteral("X-CATALOG.TorkCtl")));
    ASSERT_TRUE(waitUntil([&] { return done.size() == 1; }, 30000));
    // The first argument of the signal is the success flag. Counting the signal alone would also
    // accept a failed download.
    EXPECT_TRUE(done.at(0).at(0).toBool());

    // A file name that is not one plain name downloads nothing.
    TorkCatalog other(nullptr, QString(), QString());
    // The separator in the file name makes initialize() return false right away, and the request
    // count shows that the server was never contacted.
    EXPECT_FALSE(other.initialize(server.baseUrl() + QStringLiteral("/x"), QStringLiteral("../x-Catalog.torkctl")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/x")), 0);
}

} // namespace
