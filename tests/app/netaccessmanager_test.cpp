// TorkNetAccessManager against the loopback HTTP server: stored files,
// retries, the error states, credentials and aborts.
#include "app/network/downloadsafety.h"
#include "app/network/torkdownloadinfo.h"
#include "app/network/torknetaccessmanager.h"
#include "networktestutil.h"
#include "support/loopbackhttpserver.h"
#include "support/testenv.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// One entry for each downloadFinished signal, in the order the signals arrive, which need not be
// the order of the download calls.
struct Finished {
    bool success = false;
    QString url;
    QString destination;
    int errorState = 0;
};

// Each test gets its own listening server, temporary folder and manager. A test gives the server
// its resources, starts downloads and then waits for reports in finished, which collects them from
// SetUp on and is not cleared between steps.
class NetAccessManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        manager = std::make_unique<TorkNetAccessManager>(nullptr, QStringLiteral("TWuser1"), QStringLiteral("secret"));
        QObject::connect(manager.get(), &TorkNetAccessManager::downloadFinished,
                         [this](bool ok, QString url, QString dest, int state) {
                             finished.push_back({ok, url, dest, state});
                         });
    }

    QString url(const QString &path) const { return server.baseUrl() + path; }
    QString dest(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // The count is the total number of reports since the test began, not the number of new ones,
    // so a test passes 1, then 2 and so on. More reports than asked for also satisfy it; a test
    // that rules out extra reports checks the size of finished itself.
    bool waitFinished(int count = 1, int ms = 30000)
    {
        return waitUntil([&] { return int(finished.size()) >= count; }, ms);
    }

    LoopbackHttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<TorkNetAccessManager> manager;
    std::vector<Finished> finished;
};

TEST_F(NetAccessManagerTest, StoresTheBodyAndReplacesAnExistingFile)
{
    server.setFile(QStringLiteral("/files/a.bin"), QByteArray(70000, 'x') + "end");
    // The 39 old bytes must vanish: appending the 70003 new ones to them would leave 70042 and
    // fail the comparison below.
    writeBytes(dest(QStringLiteral("a.bin")), "old content that is longer than nothing");

    manager->download(url(QStringLiteral("/files/a.bin")), dest(QStringLiteral("a.bin")));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].url, url(QStringLiteral("/files/a.bin")));
    EXPECT_EQ(finished[0].destination, dest(QStringLiteral("a.bin")));
    EXPECT_EQ(finished[0].errorState, 0);
    EXPECT_EQ(readBytes(dest(QStringLiteral("a.bin"))), QByteArray(70000, 'x') + "end");
    EXPECT_EQ(manager->activeDownloads(), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/files/a.bin")), 1);
}

TEST_F(NetAccessManagerTest, EmptyBodyWithoutProgressSucceeds)
{
    server.setFile(QStringLiteral("/empty"), QByteArray());
    manager->download(url(QStringLiteral("/empty")), dest(QStringLiteral("empty")));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(finished[0].success);
    // readBytes gives an empty array for a missing file too, so this check is the one that tells
    // an empty file from none.
    EXPECT_TRUE(QFileInfo(dest(QStringLiteral("empty"))).isFile());
    EXPECT_EQ(readBytes(dest(QStringLiteral("empty"))).size(), 0);
}

TEST_F(NetAccessManagerTest, BodyWithoutAnnouncedSizeIsComplete)
{
    LoopbackHttpServer::Resource r;
    r.body = "no length given";
    // Without an announced size the closing of the connection is what ends the body, so the bytes
    // received cannot be compared with a total.
    r.announceSize = false;
    server.setResource(QStringLiteral("/nolength"), r);
    manager->download(url(QStringLiteral("/nolength")), dest(QStringLiteral("nolength")));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].errorState, 0);
    EXPECT_EQ(readBytes(dest(QStringLiteral("nolength"))), QByteArray("no length given"));
    // Qt may send the request again on its own when the server closes the
    // connection, so the server's count proves nothing; one report does.
    EXPECT_TRUE(waitUntil([&] { return manager->activeDownloads() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1u);
}

// Every answer other than a complete 200 is a failure: three retries, then
// one report with -4 and no file.
TEST_F(NetAccessManagerTest, FailedAnswersAreRetriedThreeTimesThenReported)
{
    struct Case {
        const char *path;
        LoopbackHttpServer::Resource resource;
    };
    // The target exists on the server, so following the redirect would succeed; the manager has to
    // treat the 301 itself as the failure.
    LoopbackHttpServer::Resource moved;
    moved.status = 301;
    moved.headers << "Location: /elsewhere";
    LoopbackHttpServer::Resource serverError;
    serverError.status = 500;
    serverError.body = "oops";
    LoopbackHttpServer::Resource stalls;
    stalls.body = QByteArray(1000, 's');
    stalls.stallAfterBytes = 10;
    LoopbackHttpServer::Resource shortBody;
    shortBody.body = QByteArray(1000, 'b');
    shortBody.stallAfterBytes = 0;
    const std::vector<Case> cases = {
        {"/moved", moved},
        {"/broken", serverError},
        {"/stalls", stalls},
        {"/silent", shortBody},
    };
    server.setFile(QStringLiteral("/elsewhere"), "target");
    // The short timeout keeps the stalling cases quick: four tries of 300 ms take at least 1.2
    // seconds, far below the 60 seconds allowed.
    manager->setTimeoutMs(300);

    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.setResource(QString::fromLatin1(c.path), c.resource);
        manager->download(url(QString::fromLatin1(c.path)), dest(QString::number(n)));
        // finished grows across the cases, so case n waits for n + 1 reports and reads entry n.
        // The assertion stops the test before an index past the end.
        ASSERT_TRUE(waitFinished(n + 1, 60000));
        EXPECT_FALSE(finished[n].success);
        EXPECT_EQ(finished[n].errorState, -4);
        EXPECT_EQ(finished[n].url, url(QString::fromLatin1(c.path)));
        // The first request and three retries make four.
        EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)), 4);
        EXPECT_FALSE(QFileInfo::exists(dest(QString::number(n))));
        ++n;
    }
    // Not found, no server at all: the same.
    manager->download(url(QStringLiteral("/missing")), dest(QStringLiteral("missing")));
    ASSERT_TRUE(waitFinished(n + 1));
    EXPECT_FALSE(finished[n].success);
    EXPECT_EQ(server.requestCount(QStringLiteral("/missing")), 4);
    EXPECT_EQ(server.requestCount(QStringLiteral("/elsewhere")), 0);
    EXPECT_EQ(manager->activeDownloads(), 0);
}

TEST_F(NetAccessManagerTest, ARequestThatStallsIsRetriedAndThenSucceeds)
{
    LoopbackHttpServer::Resource r;
    r.body = "second time lucky";
    // Two silent requests use up two timeouts and the third is answered, which stays within the
    // three retries and gives the count of 3 below.
    r.stallFirstRequests = 2;
    server.setResource(QStringLiteral("/slow"), r);
    manager->setTimeoutMs(1000);
    manager->download(url(QStringLiteral("/slow")), dest(QStringLiteral("slow")));
    ASSERT_TRUE(waitFinished(1, 60000));
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].errorState, 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/slow")), 3);
    EXPECT_EQ(readBytes(dest(QStringLiteral("slow"))), QByteArray("second time lucky"));
}

TEST_F(NetAccessManagerTest, SecondDownloadOfTheSameUrlIsRefusedAtOnce)
{
    LoopbackHttpServer::Resource r;
    r.body = "first";
    // The first request stalls, which keeps the transfer active while the second call for the same
    // URL is made.
    r.stallFirstRequests = 1;
    server.setResource(QStringLiteral("/twice"), r);
    manager->setTimeoutMs(500);
    manager->download(url(QStringLiteral("/twice")), dest(QStringLiteral("one")));
    manager->download(url(QStringLiteral("/twice")), dest(QStringLiteral("two")));
    // The test has not run the event loop since the calls, so the refusal must have been reported
    // from inside download(). It takes entry 0 although its call came second.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].success);
    EXPECT_EQ(finished[0].destination, dest(QStringLiteral("two")));
    EXPECT_EQ(finished[0].errorState, -2);

    // The first goes on undisturbed; the state stays what it became.
    ASSERT_TRUE(waitFinished(2, 30000));
    // The flag tells the outcome of this download; the state below belongs to the manager and
    // still holds the -2 of the refused call.
    EXPECT_TRUE(finished[1].success);
    EXPECT_EQ(finished[1].destination, dest(QStringLiteral("one")));
    EXPECT_EQ(finished[1].errorState, -2);
    EXPECT_FALSE(QFileInfo::exists(dest(QStringLiteral("two"))));
}

TEST_F(NetAccessManagerTest, AReplyWithoutATransferIsReportedWithMinusThree)
{
    server.setFile(QStringLiteral("/stray"), "stray");
    // A reply from another access manager has no transfer record in the manager under test.
    QNetworkAccessManager other;
    QNetworkReply *reply = other.get(QNetworkRequest(QUrl(url(QStringLiteral("/stray")))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30000));
    // The reply's parent, other, lives to the end of the test, so the pointer can turn null before
    // that only if replyFinished had the reply deleted.
    QPointer<QNetworkReply> watched(reply);
    manager->replyFinished(reply);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].success);
    EXPECT_EQ(finished[0].url, url(QStringLiteral("/stray")));
    EXPECT_EQ(finished[0].destination, QString());
    EXPECT_EQ(finished[0].errorState, -3);
    // deleteLater merely posts an event; sending the deferred deletions by hand carries it out
    // here without returning to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(NetAccessManagerTest, AUrlTextThatQtWritesDifferentlyStillFindsItsTransfer)
{
    server.setFile(QStringLiteral("/~tilde.txt"), "tilde");
    const QString given = url(QStringLiteral("/%7Etilde.txt"));
    // QUrl decodes %7E to ~, so its text differs from the given one. If it did not, the test would
    // pass without touching the case it is for, hence the assertion on the premise.
    ASSERT_NE(QUrl(given, QUrl::StrictMode).toString(), given);
    manager->download(given, dest(QStringLiteral("tilde.txt")));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(finished[0].url, given);
    EXPECT_EQ(finished[0].errorState, 0);
    EXPECT_EQ(manager->activeDownloads(), 0);
}

TEST_F(NetAccessManagerTest, CredentialsAreGivenOncePerRequest)
{
    server.requireCredentials(QStringLiteral("TWuser1"), QStringLiteral("secret"));
    server.setFile(QStringLiteral("/private.txt"), "for TWuser1");
    manager->download(url(QStringLiteral("/private.txt")), dest(QStringLiteral("private.txt")));
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(finished[0].success);
    EXPECT_EQ(readBytes(dest(QStringLiteral("private.txt"))), QByteArray("for TWuser1"));
    // The last request is taken because an earlier one may have come without credentials and been
    // turned down.
    EXPECT_EQ(server.requests().last().authorization, QByteArray("Basic ") + QByteArray("TWuser1:secret").toBase64());
}

TEST_F(NetAccessManagerTest, RefusedCredentialsEndWithMinusOneAndStayThere)
{
    server.requireCredentials(QStringLiteral("TWuser1"), QStringLiteral("other password"));
    server.setFile(QStringLiteral("/private.txt"), "for TWuser1");
    manager->download(url(QStringLiteral("/private.txt")), dest(QStringLiteral("private.txt")));
    ASSERT_TRUE(waitFinished(1, 60000));
    EXPECT_FALSE(finished[0].success);
    EXPECT_EQ(finished[0].errorState, -1);
    // Each of the four requests was answered once with the password.
    int withPassword = 0;
    for (const auto &r : server.requests())
        withPassword += r.authorization.isEmpty() ? 0 : 1;
    EXPECT_EQ(withPassword, 4);
    EXPECT_FALSE(QFileInfo::exists(dest(QStringLiteral("private.txt"))));

    // A later failure of another kind still reports -1.
    manager->download(url(QStringLiteral("/absent")), dest(QStringLiteral("absent")));
    ASSERT_TRUE(waitFinished(2, 60000));
    EXPECT_EQ(finished[1].errorState, -1);
}

TEST_F(NetAccessManagerTest, AbortAllEndsEveryTransferWithoutReports)
{
    LoopbackHttpServer::Resource r;
    r.body = QByteArray(500, 'a');
    r.stallAfterBytes = 5;
    server.setResource(QStringLiteral("/a"), r);
    server.setResource(QStringLiteral("/b"), r);
    manager->download(url(QStringLiteral("/a")), dest(QStringLiteral("a")));
    manager->download(url(QStringLiteral("/b")), dest(QStringLiteral("b")));
    // Waiting for both requests to reach the server makes sure the abort hits transfers under way,
    // not ones still to be sent.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }, 30000));
    manager->abortAll();
    EXPECT_TRUE(manager->isAborting());
    EXPECT_EQ(manager->activeDownloads(), 0);
    // Time for a late report or a retry to show itself; both checks after it must find none.
    QTest::qWait(300);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(NetAccessManagerTest, ADestinationThatCannotBeWrittenIsAFailure)
{
    server.setFile(QStringLiteral("/x"), "x");
    writeBytes(dest(QStringLiteral("file")), "a file, not a folder");
    manager->download(url(QStringLiteral("/x")), dest(QStringLiteral("file/x")));
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(finished[0].success);
    // A failed write leaves the state at 0, so a 0 is not proof of success; the flag is. The body
    // had arrived, so there is nothing to fetch again and one request is enough.
    EXPECT_EQ(finished[0].errorState, 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/x")), 1);
}

TEST_F(NetAccessManagerTest, TransferRecordFollowsProgressAndItsTimer)
{
    QNetworkAccessManager access;
    server.setFile(QStringLiteral("/p"), QByteArray(100, 'p'));
    QNetworkReply *reply = access.get(QNetworkRequest(QUrl(url(QStringLiteral("/p")))));
    TorkDownloadInfo info(reply, 5000);
    info.setUrl(QStringLiteral("u"));
    QSignalSpy progress(&info, &TorkDownloadInfo::downloadProgress);
    EXPECT_TRUE(info.isTimerActive());
    // 10 of 100 bytes leave the timer running; 100 of 100 complete the transfer and stop it.
    info.onReplyDownloadProgress(10, 100);
    EXPECT_TRUE(info.isTimerActive());
    info.onReplyDownloadProgress(100, 100);
    EXPECT_FALSE(info.isTimerActive());
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.at(1).at(0).toString(), QStringLiteral("u"));
    EXPECT_EQ(info.bytesReceived(), 100);

    info.setAuthenticationTried(true);
    info.setRetryCount(2);
    // A new reply starts a new try: the byte counts and the authentication mark are reset and the
    // timer runs again. The retry count is kept, or the retry limit would not be reached.
    info.setReply(access.get(QNetworkRequest(QUrl(url(QStringLiteral("/p"))))));
    EXPECT_FALSE(info.authenticationTried());
    EXPECT_EQ(info.retryCount(), 2);
    EXPECT_EQ(info.bytesReceived(), 0);
    EXPECT_EQ(info.bytesTotal(), 0);
    EXPECT_TRUE(info.isTimerActive());

    TorkDownloadInfo untimed(nullptr, 0);
    EXPECT_FALSE(untimed.isTimerActive());
}

TEST(DownloadSafety, CredentialsGoOnlyOverHttpsOrToThisMachine)
{
    // The host is judged as a whole. Any address in the loopback block counts, not just the usual
    // one, while a name that merely begins like the loopback address is an ordinary host and is
    // refused. A private network address is still another machine.
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://updates.torkwin.example/catalog/x", true},
        {"HTTPS://updates.torkwin.example/", true},
        {"http://127.0.0.1:8080/c", true},
        {"http://127.4.5.6/c", true},
        {"http://localhost/c", true},
        {"http://[::1]:99/c", true},
        {"http://updates.torkwin.example/catalog/x", false},
        {"http://127.0.0.1.example.net/c", false},
        {"http://10.0.0.1/c", false},
        {"ftp://updates.torkwin.example/c", false},
        {"not a url at all", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(credentialsAllowedFor(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(DownloadSafety, NamesFromDataStayOneNameInsideTheirFolder)
{
    // Two dots are refused as the whole name; as part of a longer one they cannot lead out of the
    // folder.
    for (const char *ok : {"a.zip", "Release 1.0", "..hidden", "x..y"})
        EXPECT_TRUE(isSafeDataName(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {"", ".", "..", "a/b", "..\\x", "/abs", "tab\there"})
        EXPECT_FALSE(isSafeDataName(QString::fromLatin1(bad))) << bad;
    // Each of the two slashes becomes an underscore, so three path parts turn into one name.
    EXPECT_EQ(safeFolderName(QStringLiteral("../../etc"), QStringLiteral("F")), QStringLiteral(".._.._etc"));
    EXPECT_EQ(safeFolderName(QStringLiteral("Release 2016-11-03"), QStringLiteral("F")),
              QStringLiteral("Release 2016-11-03"));
    // When nothing usable remains, as with two dots or blanks, the fallback in the second argument
    // is returned.
    EXPECT_EQ(safeFolderName(QStringLiteral(".."), QStringLiteral("F")), QStringLiteral("F"));
    EXPECT_EQ(safeFolderName(QStringLiteral("  "), QStringLiteral("F")), QStringLiteral("F"));
}

} // namespace
