// TorkUpdateDialog: login, check, download and restart against the loopback
// HTTP server, with a program folder of the test's own.
#include "app/network/torkcatalog.h"
#include "app/network/torknetaccessmanager.h"
#include "app/prompt/torkscriptedprompt.h"
#include "app/update/torkupdatedialog.h"
#include "core/torkmessage.h"
#include "networktestutil.h"
#include "project/config/configvariables.h"
#include "support/loopbackhttpserver.h"
#include "support/testenv.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QSignalSpy keeps signal arguments as QVariants, so TorkMessage has to be a known meta type
// before the restart test can read the message it recorded.
static TestInitRegistrar s_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// Title and date together name the version: "Release" and 2016-11-03 become "Release 2016-11-03",
// in the log as well as for the new folder. The time of day does not appear there.
QByteArray catalogXml(const QByteArray &packages)
{
    return "<?xml version=\"1.0\"?>\n<Catalog><Title>Release</Title><Description>All</Description>"
           "<GenerationDate>2016-11-03 14:05:00.000</GenerationDate>"
        + packages + "</Catalog>\n";
}

// Each test runs a real dialog against a local server and steers it as a user would: log in, press
// the next button, and wait for the state that follows. The program folder, the addresses and the
// names come from the global configuration variables, which SetUp() fills and TearDown() puts
// back. Starting programs and opening folders is replaced by lists, so a test can check what would
// have been launched.
class UpdateDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The dialog puts the prefix TW before the name typed in, so the tests log in as user1 and
        // the server has to expect TWuser1.
        server.requireCredentials(QStringLiteral("TWuser1"), QStringLiteral("pw"));
        programs = root.path() + QStringLiteral("/programs");
        // The running program lies one level below programs, because new versions are installed
        // beside it in the parent folder.
        program = programs + QStringLiteral("/Torkwin 2.0");
        QDir().mkpath(program);
        // The variables are shared by the whole process, so the copy has to be taken before the
        // first insert.
        saved = configVariables();
        QMap<QString, QString> &v = configVariables();
        v.insert(QStringLiteral("AppExeDir"), program);
        v.insert(QStringLiteral("AppExePath"), program + QStringLiteral("/Torkwin"));
        v.insert(QStringLiteral("AppTitle"), QStringLiteral("Torkwin"));
        v.insert(QStringLiteral("AppVersion"), QStringLiteral("v2.0.16"));
        v.insert(QStringLiteral("OrganizationName"), QStringLiteral("Torkwin Org"));
        // The address depends on the port of the server, so the server has to listen before this
        // line.
        v.insert(QStringLiteral("UpdateUserPrefix"), QStringLiteral("TW"));
        // No trailing slash: the wizard adds it.
        v.insert(QStringLiteral("UpdateUrl"), server.baseUrl() + QStringLiteral("/catalog"));
        prompt.install();
    }

    void TearDown() override
    {
        configVariables() = saved;
        // Catches a question that did not fit its scripted answer, even if the test itself never
        // looked at it.
        EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QLatin1Char('\n')).toStdString();
        // An answer left in the queue means that an expected question was not asked.
        EXPECT_EQ(prompt.pendingAnswers(), 0);
    }

    // A catalogue with a core package (checksummed when asked) and news.
    void publish(bool withChecksums)
    {
        const QByteArray exe = "#!/bin/sh\necho new version\n";
        const QByteArray news = "<p>What is new</p>";
        // Without checksums the attribute is left out altogether and is not written as an empty
        // value. With them it is calculated from the same bytes the server delivers, so the two
        // cannot drift apart.
        auto sum = [&](const QByteArray &data) {
            return withChecksums ? " sha256=\"" + sha256Hex(data).toLatin1() + "\"" : QByteArray();
        };
        // The category decides where a file goes: the core file bin/Torkwin ends up directly in
        // the new folder, the news file in its WhatsNew folder.
        catalog = catalogXml("<Package name=\"Core\" category=\"core\"><Link url=\"bin/Torkwin\"" + sum(exe)
                             + "/></Package>"
                               "<Package name=\"News\" category=\"whatsnew\"><Link url=\"news.html\""
                             + sum(news) + "/></Package>");
        // The name is built from the prefix, the user name and a fixed ending, and is the one the
        // dialog asks for after a login as user1.
        server.setFile(QStringLiteral("/catalog/TWuser1-Catalog.torkctl"), catalog);
        server.setFile(QStringLiteral("/catalog/bin/Torkwin"), exe);
        server.setFile(QStringLiteral("/catalog/news.html"), news);
    }

    // The replacements refer to lists of the fixture, so a dialog must not outlive its test. The
    // caller owns it and it goes at the end of the test body.
    std::unique_ptr<TorkUpdateDialog> makeDialog()
    {
        auto d = std::make_unique<TorkUpdateDialog>();
        d->setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        // The parameter program hides the fixture's member of the same name. The recorded list
        // starts with the command, followed by its arguments in order.
        d->setDetachedStarter([this](const QString &program, const QStringList &arguments) {
            started << (QStringList{program} + arguments);
            return true;
        });
        d->setCatalogSetup([](TorkCatalog *c) {
            // Short times for the tests: a request gives up after 2 seconds, and the pause when
            // extracting is cut to 1 ms.
            c->manager()->setTimeoutMs(2000);
            c->setExtractDelayMs(1);
        });
        d->show();
        return d;
    }

    // Goes through the button like a user. A click on a disabled button has no effect, so the
    // dialog must be ready for input before this is called.
    void login(TorkUpdateDialog &d, const QString &user, const QString &password)
    {
        d.userNameEdit()->setText(user);
        d.passwordEdit()->setText(password);
        d.nextButton()->click();
    }

    QString logText(const TorkUpdateDialog &d) const { return d.log()->toPlainText(); }

    TempDirOverride temp;
    QTemporaryDir root;
    QString programs;
    QString program;
    LoopbackHttpServer server;
    TorkScriptedPrompt prompt;
    QByteArray catalog;
    QList<QUrl> opened;
    QList<QStringList> started;
    QMap<QString, QString> saved;
};

TEST_F(UpdateDialogTest, OpensAtTheLoginWithTheCurrentApplication)
{
    auto d = makeDialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Check For Updates - TW"));
    EXPECT_EQ(d->state(), TorkUpdateDialog::Login);
    EXPECT_TRUE(
        logText(*d).startsWith(QStringLiteral("Current application: Torkwin v2.0.16 (AppID TW)\nTorkwin Org\n")));
    EXPECT_EQ(d->userNameEdit()->maxLength(), 30);
    EXPECT_EQ(d->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->nextButton()->text(), QStringLiteral("Check for Updates"));
    EXPECT_TRUE(d->nextButton()->isDefault());
    EXPECT_TRUE(d->progressBar()->isHidden());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowCloseButtonHint);

    // Missing input, and a user name that would name another file or path.
    for (const auto &input :
         {QStringList{QString(), QStringLiteral("pw")}, QStringList{QStringLiteral("user1"), QString()},
          QStringList{QStringLiteral("../x"), QStringLiteral("pw")}}) {
        // The same dialog is used for all three inputs, so a refused login must leave the fields
        // and the button usable.
        login(*d, input.at(0), input.at(1));
        EXPECT_EQ(d->state(), TorkUpdateDialog::Login);
        EXPECT_TRUE(
            logText(*d).endsWith(QStringLiteral("Login required. Please enter a valid user name and password.")));
        EXPECT_TRUE(d->userNameEdit()->isEnabled());
        EXPECT_TRUE(d->nextButton()->isEnabled());
    }
    // The inputs are refused before anything is sent, so neither a half filled login nor a name
    // with a path in it reaches the server.
    EXPECT_TRUE(server.requests().isEmpty());

    // Address and prefix are both needed. An address of blanks counts as none, a real one is
    // enough while the prefix is set, and taking the prefix away turns updates off again.
    configVariables().insert(QStringLiteral("UpdateUrl"), QStringLiteral("  "));
    EXPECT_FALSE(updatesConfigured());
    configVariables().insert(QStringLiteral("UpdateUrl"), QStringLiteral("https://x/"));
    EXPECT_TRUE(updatesConfigured());
    configVariables().insert(QStringLiteral("UpdateUserPrefix"), QString());
    EXPECT_FALSE(updatesConfigured());
}

TEST_F(UpdateDialogTest, ChecksInstallsBesideTheProgramAndRestarts)
{
    publish(true);
    auto d = makeDialog();
    // Created before the first step, so that it would also notice a message sent too early;
    // exactly one is expected at the end.
    QSignalSpy sent(d.get(), &TorkUpdateDialog::msgOut);
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::ReadyToDownload; }, 60000))
        << logText(*d).toStdString();
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/catalog/TWuser1-Catalog.torkctl"));
    EXPECT_TRUE(logText(*d).contains(QStringLiteral("\nLatest application version available: \nRelease 2016-11-03\n")));
    EXPECT_TRUE(logText(*d).endsWith(QStringLiteral("Download this version?")));
    EXPECT_EQ(d->nextButton()->text(), QStringLiteral("Download"));
    EXPECT_EQ(d->catalogFileName(), QStringLiteral("TWuser1-Catalog.torkctl"));

    d->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::Installed; }, 60000))
        << logText(*d).toStdString();
    // The new folder is a sibling of the running program's folder, so the old version is not
    // written over.
    const QString folder = programs + QStringLiteral("/Release 2016-11-03");
    EXPECT_EQ(readBytes(folder + QStringLiteral("/Torkwin")), QByteArray("#!/bin/sh\necho new version\n"));
    // The catalogue is stored with the files, which leaves a record in the folder of the version
    // it holds.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/TWuser1-Catalog.torkctl")).isFile());
    EXPECT_FALSE(d->progressBar()->isHidden());
    EXPECT_EQ(d->progressBar()->value(), 100);
    EXPECT_TRUE(logText(*d).endsWith(
        QStringLiteral("\nUpdate successful!\n\nThe new application files have been copied to:\n") + folder));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("Close"));
    // Return now closes the dialog; restarting takes a deliberate click because it ends the
    // running program.
    EXPECT_TRUE(d->cancelButton()->isDefault());
    EXPECT_EQ(d->nextButton()->text(), QStringLiteral("Restart with new version"));
    EXPECT_FALSE(d->nextButton()->isDefault());

    d->nextButton()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    ASSERT_EQ(started.size(), 1);
    // The launch script is taken from the folder of the running program, while the program it
    // starts and the news page come from the new folder.
    EXPECT_EQ(started.at(0),
              (QStringList{program + QStringLiteral("/Tools/LaunchApp.sh"), folder + QStringLiteral("/Torkwin"),
                           folder + QStringLiteral("/WhatsNew/news.html")}));
    ASSERT_EQ(sent.size(), 1);
    // The first index picks the signal, the second its argument. The message requests the exit of
    // the running application, which has to make room for the new one.
    const TorkMessage msg = sent.at(0).at(0).value<TorkMessage>();
    EXPECT_EQ(msg.type, TM_APPLICATION_CONTROL);
    EXPECT_EQ(msg.status, TS_REQUEST);
    EXPECT_EQ(msg.data.toString(), QStringLiteral("exit"));
    EXPECT_EQ(d->result(), QDialog::Accepted);

    // The same version once more: up to date, and a folder of its own.
    auto again = makeDialog();
    // The running program now seems to be the one just installed, so the same catalogue counts as
    // up to date. This has to be set before the login starts the check.
    configVariables().insert(QStringLiteral("AppExeDir"), folder);
    login(*again, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return again->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
    EXPECT_TRUE(logText(*again).endsWith(
        QStringLiteral("Your application is up to date. Do you want to download the application files anyway?")));
    // Both folders have the same parent, so the target for the second installation does not
    // change.
    configVariables().insert(QStringLiteral("AppExeDir"), program);
    again->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return again->state() == TorkUpdateDialog::Installed; }, 60000));
    // The plain folder name is taken by the first installation, so the second gets " (1)" added
    // and both stay on the disk.
    EXPECT_TRUE(QFileInfo(programs + QStringLiteral("/Release 2016-11-03 (1)/Torkwin")).isFile());
}

TEST_F(UpdateDialogTest, UnverifiedFilesAreInstalledButNeverStarted)
{
    // Without checksums in the catalogue the files can be installed, but nothing confirms their
    // content, and so the restart is withheld.
    publish(false);
    auto d = makeDialog();
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
    d->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::Installed; }, 60000));
    EXPECT_TRUE(QFileInfo(programs + QStringLiteral("/Release 2016-11-03/Torkwin")).isFile());
    EXPECT_TRUE(d->nextButton()->isHidden());
    EXPECT_TRUE(logText(*d).contains(QStringLiteral("not started automatically")));
    // The button is hidden, so the step is called directly to show that the refusal does not
    // depend on the button alone.
    d->wizardNextStep();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateDialogTest, ARefusedLoginAsksAgainAndTheNextCheckUsesTheNewPassword)
{
    publish(true);
    auto d = makeDialog();
    login(*d, QStringLiteral("user1"), QStringLiteral("wrong"));
    // The state alone would not do: the second login clicks the button, and a click is ignored
    // until the button is enabled again.
    ASSERT_TRUE(
        waitUntil([&] { return d->state() == TorkUpdateDialog::Login && d->nextButton()->isEnabled(); }, 60000));
    EXPECT_TRUE(
        logText(*d).endsWith(QStringLiteral("User authentication failed. Please check the User Name and Password.")));
    EXPECT_TRUE(d->passwordEdit()->isEnabled());
    // Uses the same dialog, so a password remembered from the refused attempt would make this
    // check fail too.
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
}

TEST_F(UpdateDialogTest, FailuresLeaveOnlyCancel)
{
    // Nothing at the address.
    auto d = makeDialog();
    // Nothing was published, so the login is accepted by the dialog and the request for the
    // catalogue is what fails.
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::Failed; }, 60000));
    // The message names the address and the server's answer, not the
    // user's Internet connection.
    EXPECT_TRUE(logText(*d).contains(QStringLiteral("Could not check for new updates: ") + server.baseUrl()
                                     + QStringLiteral("/catalog/TWuser1-Catalog.torkctl could not be downloaded (")))
        << logText(*d).toStdString();
    EXPECT_TRUE(logText(*d).contains(QStringLiteral("Not Found"))) << logText(*d).toStdString();
    EXPECT_TRUE(d->nextButton()->isHidden());
    EXPECT_TRUE(d->cancelButton()->isEnabled());

    // An address where nobody listens: the network's reason.
    const QString saved = configValue(QStringLiteral("UpdateUrl"));
    configVariables().insert(QStringLiteral("UpdateUrl"), QStringLiteral("http://127.0.0.1:1/nowhere"));
    auto u = makeDialog();
    login(*u, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return u->state() == TorkUpdateDialog::Failed; }, 60000));
    EXPECT_TRUE(logText(*u).contains(
        QStringLiteral("Could not check for new updates: http://127.0.0.1:1/nowhere/TWuser1-Catalog.torkctl could not "
                       "be downloaded (")))
        << logText(*u).toStdString();
    // The wording comes from the network layer, so only one word is looked for, in any case.
    EXPECT_TRUE(logText(*u).contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << logText(*u).toStdString();
    configVariables().insert(QStringLiteral("UpdateUrl"), saved);

    // Not a catalogue.
    server.setFile(QStringLiteral("/catalog/TWuser1-Catalog.torkctl"), "<Catalog/>");
    auto e = makeDialog();
    login(*e, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return e->state() == TorkUpdateDialog::Failed; }, 60000));
    EXPECT_TRUE(logText(*e).endsWith(
        QStringLiteral("Could not check for new updates: Could not load downloaded catalog file.")));

    // A component that does not arrive.
    publish(true);
    // The catalogue still lists the news file, so the check succeeds and only the download that
    // follows can fail.
    server.removeResource(QStringLiteral("/catalog/news.html"));
    auto f = makeDialog();
    login(*f, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return f->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
    f->nextButton()->click();
    ASSERT_TRUE(waitUntil([&] { return f->state() == TorkUpdateDialog::Failed; }, 60000));
    EXPECT_TRUE(logText(*f).endsWith(QStringLiteral(
        "Update Error. Please check your Internet connection and try again. If the error persists, please contact "
        "technical support.")));
}

TEST_F(UpdateDialogTest, WithoutAParentFolderTheUserPicksOne)
{
    publish(true);
    // The root folder has no parent to install into. It is set before the dialog is made, and
    // TearDown() restores the usual value.
    configVariables().insert(QStringLiteral("AppExeDir"), QStringLiteral("/"));
    auto d = makeDialog();
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
    prompt.answerFileName(programs);
    d->nextButton()->click();
    // Checked without waiting: the folder is asked for within the click, which is why the answer
    // was queued before it.
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).kind, TorkPrompt::Kind::Directory);
    EXPECT_EQ(prompt.asked().at(0).text, QStringLiteral("Select parent folder for new application directory"));
    EXPECT_EQ(prompt.asked().at(0).value, QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return d->state() == TorkUpdateDialog::Installed; }, 60000));
    EXPECT_TRUE(QFileInfo(programs + QStringLiteral("/Release 2016-11-03/Torkwin")).isFile());

    auto e = makeDialog();
    login(*e, QStringLiteral("user1"), QStringLiteral("pw"));
    ASSERT_TRUE(waitUntil([&] { return e->state() == TorkUpdateDialog::ReadyToDownload; }, 60000));
    prompt.answerCancel();
    e->nextButton()->click();
    // Cancel ends the wizard within the click as well, so the state is read at once.
    EXPECT_EQ(e->state(), TorkUpdateDialog::Failed);
    EXPECT_TRUE(logText(*e).endsWith(QStringLiteral("Error: No parent installation folder selected.")));
}

TEST_F(UpdateDialogTest, ClosingTheWindowEndsTheWizard)
{
    publish(true);
    auto d = makeDialog();
    login(*d, QStringLiteral("user1"), QStringLiteral("pw"));
    // Turns null when the dialog destroys the catalogue, which is how the test sees it go. The
    // name hides the fixture's catalog, which holds the XML text.
    QPointer<TorkCatalog> catalog = d->catalog();
    ASSERT_TRUE(catalog);
    // Read while the catalogue still exists, since it cannot be asked for its folder after the
    // window is closed.
    const QString tempFolder = catalog->tempFolder();
    // There is no wait after the login, so the window closes on a check whose end the test has not
    // yet seen.
    EXPECT_TRUE(d->close());
    EXPECT_EQ(d->state(), TorkUpdateDialog::Closed);
    // Checked without running an event loop in between, so the catalogue has to be gone by the
    // time close() returns.
    EXPECT_TRUE(catalog.isNull());
    EXPECT_FALSE(QFileInfo::exists(tempFolder));
    // Reports that come in late, whether good or bad, must not bring a closed wizard back into
    // another state.
    d->catalogInitializationCompleted(true, QString(), false);
    d->catalogInstallCompleted(false);
    EXPECT_EQ(d->state(), TorkUpdateDialog::Closed);
}

TEST_F(UpdateDialogTest, ProgressCountsComponents)
{
    auto d = makeDialog();
    // With a total of 0 there is no percentage to calculate, yet the bar has to appear.
    d->onDownloadProgressUpdate(0, 0);
    EXPECT_FALSE(d->progressBar()->isHidden());
    d->onDownloadProgressUpdate(1, 3);
    // One of three components is 100 / 3, shown as the whole number 33; three of three reaches
    // exactly 100.
    EXPECT_EQ(d->progressBar()->value(), 33);
    d->onDownloadProgressUpdate(3, 3);
    EXPECT_EQ(d->progressBar()->value(), 100);
}

} // namespace
