// The serial-terminal module with the real libraries (flat function,
// automation and core library) in a temporary program folder, pty ports in
// a temporary port folder and the automation library's fixture projects.
#include "can/drivers/vendorlibrary.h"
#include "modules/sernovakeys.h"
#include "modules/torkmodsernova.h"
#include "support/modulerig.h"
#include "support/ptypair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Rig = ModuleRig<TorkModSernova>;

// The names are the same in the build folder and in the program folder, so one list gives both the
// source and the target of copyLibraries().
const QStringList kLibraries = {QStringLiteral("libSernovaFunctions.so"), QStringLiteral("libSernovaAutomation.so"),
                                QStringLiteral("libSvCoreFn.so")};

// The environment variable wins over the path compiled in. qgetenv() gives an empty array for an
// unset and for an empty variable, so both cases fall back to the macro.
QString binFolder()
{
    const QByteArray dir = qgetenv("TORKWIN_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(TORKWIN_TEST_BIN_DIR) : QString::fromLocal8Bit(dir);
}

// Takes its folder the same way as binFolder(). The parentheses around the choice matter: without
// them the data folder and the name would be added to the compiled-in path alone.
QString fixture(const QString &name)
{
    const QByteArray dir = qgetenv("TORKWIN_SOURCE_DIR");
    return (dir.isEmpty() ? QStringLiteral(TORKWIN_TEST_SOURCE_DIR) : QString::fromLocal8Bit(dir))
        + QStringLiteral("/tests/serialterm/data/") + name;
}

// Stops at the first file that fails. QFile::copy() does not overwrite, so a second call for the
// same folder returns false; a test calls this once, at the moment the libraries are to appear.
bool copyLibraries(const QString &folder)
{
    for (const QString &f : kLibraries) {
        if (!QFile::copy(binFolder() + QLatin1Char('/') + f, folder + QLatin1Char('/') + f))
            return false;
    }
    return true;
}

// Gives each test its own folders and leaves two things to the test: copying the libraries and
// calling start(). That split lets a test start the module first and add the libraries later.
// Requests go through ask() or askText(), which need a started rig because they use m_rig.
class SernovaModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.isValid() && m_ports.isValid() && m_config.isValid() && m_work.isValid());
        // Kept for TearDown(), since the variable belongs to the whole process and would otherwise
        // leak into later tests.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        qputenv("TORKWIN_SERIAL_DIR", m_ports.path().toLocal8Bit());
        setVendorProgramFolder(m_program.path());
    }
    void TearDown() override
    {
        // The rig goes first, while the program folder and the port folder it ran with are still
        // set.
        m_rig.reset();
        setVendorProgramFolder(QString());
        qunsetenv("TORKWIN_SERIAL_DIR");
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    // Returns once the module has reported that the library is not loaded, so a test begins from a
    // known state. The reference holds until m_rig is reset or replaced. make_unique() builds the
    // new rig before the old one is destroyed, so a test that starts more than once resets m_rig
    // itself in between.
    Rig &start(const QString &mode = QStringLiteral("AR"))
    {
        m_rig = std::make_unique<Rig>(QStringLiteral("Sernova01"), QStringLiteral("sernova"),
                                      QMap<QString, QString>{{SernovaKeys::CommProcessingMode, mode}});
        EXPECT_TRUE(m_rig->waitInfo(QStringLiteral("Sernova API not initialized")));
        return *m_rig;
    }

    // Sends one request and waits for its answer.
    TorkMessage ask(const QString &text, int status = TS_REQUEST)
    {
        TorkMessage req = request(TM_SERNOVA, text);
        req.status = status;
        req.setSource(QStringLiteral("GUI"));
        m_rig->master.send(req);
        TorkMessage answer;
        // The answer is matched by the request's id. A missing answer after 60 s is recorded as a
        // failure with the request text, but the test goes on with whatever the message holds.
        EXPECT_TRUE(m_rig->waitAnswer(req.id, &answer, 60000)) << text.toStdString();
        return answer;
    }
    // The status is checked here, so a caller that drops the returned text still verifies that the
    // call ended as expected. On a mismatch the answer's text is printed.
    QString askText(const QString &text, int expectedStatus = TS_ANSWER)
    {
        const TorkMessage a = ask(text);
        EXPECT_EQ(a.status, expectedStatus) << a.data.toString().toStdString();
        return a.data.toString();
    }

    // The pairs are held by pointer, so a returned reference stays valid when the vector grows.
    // They live until the fixture ends, even after a test has removed or redirected the link.
    PtyPair &link(const QString &name)
    {
        m_ptys.push_back(std::make_unique<PtyPair>());
        EXPECT_TRUE(m_ptys.back()->linkAs(m_ports.path().toStdString(), name.toStdString()));
        return *m_ptys.back();
    }

    // Opens the fixture project and starts the communication.
    void openAndStart(const QString &project = QStringLiteral("automation.ptp"))
    {
        const QString open = QStringLiteral("OpenProject(\"%1\")").arg(fixture(project));
        // A call without a result is answered by the call itself and a bare colon.
        EXPECT_EQ(askText(open), open + QLatin1Char(':'));
        EXPECT_EQ(askText(QStringLiteral("StartCommunication()")), QStringLiteral("StartCommunication():"));
    }

    // Members are destroyed in reverse order: the rig, then the ptys, then the folders. The ptys
    // are therefore gone before the folder with their links is removed.
    QTemporaryDir m_program;
    QTemporaryDir m_ports;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QByteArray m_oldConfig;
    std::vector<std::unique_ptr<PtyPair>> m_ptys;
    std::unique_ptr<Rig> m_rig;
};

// Covers the three outcomes of a request in turn: TS_ANSWER with the result, TS_FAIL with the
// library's error, and TS_REJECT when the text is not a valid call.
TEST_F(SernovaModuleTest, AnswersCallsFailuresAndRefusals)
{
    ASSERT_TRUE(copyLibraries(m_program.path()));
    Rig &rig = start();
    // Having the files in place does not load them. The status stays 0 until the first request,
    // whose answer brings it to 1.
    EXPECT_TRUE(rig.waitStatus(0));

    // Any letter case; the answer repeats the call as written.
    EXPECT_EQ(askText(QStringLiteral("getchannelstatus()")), QStringLiteral("getchannelstatus():0"));
    EXPECT_TRUE(rig.waitStatus(1));
    // The blanks around the call are gone from the answer, unlike the blanks between the arguments
    // in the checksum call below.
    EXPECT_EQ(askText(QStringLiteral("  GetChannelStatus(1)  ")), QStringLiteral("GetChannelStatus(1):0"));
    EXPECT_EQ(askText(QStringLiteral("GetSernovaErrorNo()")), QStringLiteral("GetSernovaErrorNo():0"));
    // 01 + 02 gives 03, returned as two digits without quotes.
    EXPECT_EQ(askText(QStringLiteral("CalcChecksum(\"MOD256\", \"01 02\")")),
              QStringLiteral("CalcChecksum(\"MOD256\", \"01 02\"):03"));
    // Bytes above 127 come back as the characters of the same value.
    qputenv("SNV_MODULE_TEXT", QByteArray("\xB0\xB5"));
    // B0 becomes U+00B0, the degree sign, and B5 becomes U+00B5, the micro sign. Both sides are
    // compared as UTF-8, so a mismatch prints readable text.
    EXPECT_EQ(askText(QStringLiteral("GetEnvironment(\"SNV_MODULE_TEXT\")")).toStdString(),
              QStringLiteral("GetEnvironment(\"SNV_MODULE_TEXT\"):°µ").toStdString());
    qunsetenv("SNV_MODULE_TEXT");

    // A failing call: the library's number and description, and an info.
    const QString missing = m_work.path() + QStringLiteral("/none.ptp");
    const QString open = QStringLiteral("OpenProject(\"%1\")").arg(missing);
    const QString failed = askText(open, TS_FAIL);
    // A failure reads call, colon, number, comma, description. This has to be an ASSERT, because
    // the next step cuts the description out by the length of this prefix.
    ASSERT_TRUE(failed.startsWith(open + QStringLiteral(":-2147220404,"))) << failed.toStdString();
    const QString description = failed.mid(open.size() + QStringLiteral(":-2147220404,").size());
    EXPECT_FALSE(description.isEmpty());
    // The info carries the description alone, without the number that the answer has.
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Error: ") + description));
    // The error stays readable until the next call clears it.
    const QString settings = QStringLiteral("SetChannelSettings(\"COM5:9600,N,8,1\", 3)");
    EXPECT_TRUE(askText(settings, TS_FAIL).startsWith(settings + QStringLiteral(":-2147220404,")));

    // Refused by the parser: the library is not called.
    EXPECT_EQ(askText(QStringLiteral("OpenProject(x)"), TS_REJECT),
              QStringLiteral("OpenProject(x):-3,Parameter 0: type mismatch."));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Error: Parameter 0: type mismatch.")));
    EXPECT_EQ(askText(QStringLiteral("Nope()"), TS_REJECT), QStringLiteral("Nope():-3,Unknown method name."));

    // Every answer repeats the call as written, place markers included.
    struct Row {
        QString call;
        int status;
        QString rest; // what follows the call and its colon, or its start
    };
    // The markers are part of the file name. In the table below, arg() puts this name in place of
    // the one %1 of its template and does not scan the inserted text; a second arg() on the result
    // would replace the name's own markers.
    const QString odd = m_work.path() + QStringLiteral("/%1 %2 %%.ptp");
    const Row rows[] = {
        {QStringLiteral("OpenProject(%1)"), TS_REJECT, QStringLiteral("-3,Parameter 0: type mismatch.")},
        {QStringLiteral("Nope(%2, %%)"), TS_REJECT, QStringLiteral("-3,Unknown method name.")},
        {QStringLiteral("OpenProject(\"%1\")").arg(odd), TS_FAIL, QStringLiteral("-2147220404,")},
        {QStringLiteral("AddComment(\"%1 %2 %%\")"), TS_ANSWER, QString()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.call.toStdString());
        const QString answer = askText(r.call, r.status);
        // The start is compared because a library error ends with a description that the table
        // does not spell out. For AddComment the rest is empty, so the call and its colon are
        // enough.
        EXPECT_TRUE(answer.startsWith(r.call + QLatin1Char(':') + r.rest)) << answer.toStdString();
        // The parser's texts are fixed, so a refusal is compared to its last character.
        if (r.status == TS_REJECT) {
            EXPECT_EQ(answer, r.call + QLatin1Char(':') + r.rest);
        }
    }

    // A TM_SERNOVA information and other types are dropped unanswered.
    TorkMessage info = request(TM_SERNOVA, QStringLiteral("GetChannelStatus()"));
    info.status = TS_INFO;
    rig.master.send(info);
    const TorkMessage other = rig.send(TM_COMM_DATA, QStringLiteral("GetChannelStatus()"));
    // This request is sent after the two messages and waited for, so an answer to either of them
    // should have come in by now.
    EXPECT_EQ(askText(QStringLiteral("Pause()")), QStringLiteral("Pause():"));
    EXPECT_EQ(rig.answerOf(other.id), nullptr);
    // A message with the info's id may be present as an info; any other status would be an answer
    // to it.
    for (const TorkMessage &m : rig.master.received)
        EXPECT_FALSE(m.id == info.id && m.status != TS_INFO);
}

// The call names just the base path. The defaults must then append to existing files and write all
// four formats, each into the base path plus its suffix and .txt.
TEST_F(SernovaModuleTest, StartLoggingTakesTheDefaults)
{
    ASSERT_TRUE(copyLibraries(m_program.path()));
    start();
    const QString base = m_work.path() + QStringLiteral("/log");
    // Appending: what the file held stays.
    QFile old(base + QStringLiteral("_asc.txt"));
    // Written before logging starts, so that appending and starting anew can be told apart by this
    // line.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier\r\n");
    old.close();
    const QString call = QStringLiteral("StartLogging(\"%1\")").arg(base);
    EXPECT_EQ(askText(call), call + QLatin1Char(':'));
    EXPECT_EQ(askText(QStringLiteral("StopLogging()")), QStringLiteral("StopLogging():"));
    for (const char *suffix : {"_asc", "_hex", "_dec", "_bin"})
        EXPECT_TRUE(QFile::exists(base + QLatin1String(suffix) + QStringLiteral(".txt"))) << suffix;
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll().startsWith("earlier\r\n"));
    old.close();

    // With false it starts the files anew.
    const QString fresh = QStringLiteral("StartLogging(\"%1\", false)").arg(base);
    EXPECT_EQ(askText(fresh), fresh + QLatin1Char(':'));
    EXPECT_EQ(askText(QStringLiteral("StopLogging()")), QStringLiteral("StopLogging():"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_FALSE(old.readAll().contains("earlier"));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral("_bin.txt")));
}

// The same module instance goes from failing to working, without a restart, as soon as the files
// are there.
TEST_F(SernovaModuleTest, WithoutTheLibraryEveryRequestTriesAgain)
{
    Rig &rig = start();
    // The blanks show how far a request gets. While the library is missing the text comes back
    // untouched; once it is loaded the blanks are trimmed.
    const QString request = QStringLiteral("  GetChannelStatus()  ");
    EXPECT_EQ(askText(request, TS_FAIL), request + QStringLiteral(":-1,Could not initialize Sernova DLL library."));
    EXPECT_TRUE(rig.waitStatus(2000));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Sernova API init error")));
    // The reason goes into the answer only. The info for this case is the init error above, not
    // the "Error: " form used for failing calls.
    EXPECT_FALSE(rig.infos().contains(QStringLiteral("Error: Could not initialize Sernova DLL library.")));
    EXPECT_EQ(askText(request, TS_FAIL), request + QStringLiteral(":-1,Could not initialize Sernova DLL library."));

    ASSERT_TRUE(copyLibraries(m_program.path()));
    EXPECT_EQ(askText(request), QStringLiteral("GetChannelStatus():0"));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Sernova API initialized")));
    EXPECT_TRUE(rig.waitStatus(1));
}

// The rows are steps of one session, not independent cases: the project opened in the error step
// is the one restarted in the open step.
TEST_F(SernovaModuleTest, ChannelStatusFormulaAndTexts)
{
    ASSERT_TRUE(copyLibraries(m_program.path()));
    PtyPair &peer = link(QStringLiteral("COM5"));
    Rig &rig = start();
    struct Row {
        const char *step;
        int status;
        const char *info;
    };
    const Row rows[] = {
        {"idle", 1, "Stat Idle"},
        {"error", 1007, "Stat ERROR / Idle"},
        {"open", 3, "Stat Open / Idle"},
    };
    // From here on the name hides the fixture's link() function, and QFile::link() has to be
    // written in full.
    const QString link = m_ports.path() + QStringLiteral("/COM5");
    for (const Row &r : rows) {
        const QString step = QString::fromLatin1(r.step);
        if (step == QLatin1String("idle")) {
            // Any call would do; it makes the module load the library, and no channel is open yet.
            askText(QStringLiteral("GetNoOfSendSequences()"));
        } else if (step == QLatin1String("error")) {
            // The port's device is gone.
            QFile::remove(link);
            ASSERT_TRUE(QFile::link(m_ports.path() + QStringLiteral("/gone"), link));
            const QString open = QStringLiteral("OpenProject(\"%1\")").arg(fixture(QStringLiteral("automation.ptp")));
            askText(open);
            // Uses ask() because the status of this answer is not fixed here; what counts is the
            // module status and info checked below.
            ask(QStringLiteral("StartCommunication()"));
        } else {
            // The pty has stayed open all along, so pointing the link back at it is enough to make
            // COM5 usable again.
            QFile::remove(link);
            ASSERT_TRUE(QFile::link(QString::fromStdString(peer.slavePath()), link));
            askText(QStringLiteral("StopCommunication()"));
            EXPECT_EQ(askText(QStringLiteral("StartCommunication()")), QStringLiteral("StartCommunication():"));
        }
        EXPECT_TRUE(rig.waitStatus(r.status)) << r.step << " " << rig.lastStatus();
        EXPECT_TRUE(rig.waitInfo(QString::fromLatin1(r.info))) << r.step << " " << rig.lastInfo().toStdString();
    }
}

TEST_F(SernovaModuleTest, ALostPortShowsUntilCommunicationIsRestarted)
{
    ASSERT_TRUE(copyLibraries(m_program.path()));
    PtyPair &first = link(QStringLiteral("COM5"));
    Rig &rig = start();
    openAndStart();
    EXPECT_TRUE(rig.waitStatus(3));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Stat Open / Idle")));

    // The device behind the port is unplugged.
    first.closeMaster();
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("General I/O error on COM5"))) << rig.lastInfo().toStdString();
    // Any number from 1000 to 1999 counts as an error status; the exact value is not fixed here.
    EXPECT_TRUE(waitUntil([&] { return rig.lastStatus() >= 1000 && rig.lastStatus() < 2000; })) << rig.lastStatus();
    // Another successful request must not cover the lost port with the ordinary channel text.
    askText(QStringLiteral("Pause(300)"));
    EXPECT_EQ(rig.lastInfo(), QStringLiteral("General I/O error on COM5"));

    // Plugged in again and restarted: the status is the channels' again.
    PtyPair &second = link(QStringLiteral("COM5b"));
    const QString port = m_ports.path() + QStringLiteral("/COM5");
    QFile::remove(port);
    ASSERT_TRUE(QFile::link(QString::fromStdString(second.slavePath()), port));
    askText(QStringLiteral("StopCommunication()"));
    askText(QStringLiteral("StartCommunication()"));
    EXPECT_TRUE(rig.waitStatus(3)) << rig.lastStatus();
    // The same text was already sent before the loss, so the latest info is what has to match.
    EXPECT_TRUE(waitUntil([&] { return rig.lastInfo() == QStringLiteral("Stat Open / Idle"); }))
        << rig.lastInfo().toStdString();
}

TEST_F(SernovaModuleTest, ProcessingModeChoosesWhatIsForwarded)
{
    ASSERT_TRUE(copyLibraries(m_program.path()));
    struct Row {
        const char *mode;
        bool comments;
        const char *window; // a piece of the window text, or null
    };
    // A in the mode goes with window data as text, h with window data in hex, where "OK" is 4F 4B,
    // and R with receive comments. An empty mode forwards neither.
    const Row rows[] = {
        {"AR", true, "[RX] - OK"},
        {"R", true, nullptr},
        {"h", false, "[RX] - 4F 4B"},
        {"", false, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string("mode \"") + r.mode + "\"");
        const QString port = QStringLiteral("COM5");
        // The link of the row before is still there; its pty stays in m_ptys.
        QFile::remove(m_ports.path() + QStringLiteral("/COM5"));
        PtyPair &peer = link(port);
        Rig &rig = start(QString::fromLatin1(r.mode));
        openAndStart();
        ASSERT_TRUE(peer.send("OK"));
        // Result 1 confirms that "OK" has arrived before the forwarded texts are looked at.
        EXPECT_EQ(askText(QStringLiteral("WaitForSequence(\"OK\", 1, 5000)")),
                  QStringLiteral("WaitForSequence(\"OK\", 1, 5000):1"));
        if (r.comments) {
            // A comment must match a whole text, while the window check below looks for a piece
            // inside one.
            EXPECT_TRUE(waitUntil([&] { return rig.texts(TM_COMM_DATA).contains(QStringLiteral("Receive:got OK")); }));
        }
        if (r.window) {
            EXPECT_TRUE(waitUntil([&] {
                for (const QString &t : rig.texts(TM_COMM_DATA)) {
                    if (t.contains(QLatin1String(r.window)))
                        return true;
                }
                return false;
            }));
        }
        // A few more pumping cycles, then what went up.
        askText(QStringLiteral("Pause(30)"));
        askText(QStringLiteral("Pause(30)"));
        const QStringList data = rig.texts(TM_COMM_DATA);
        // Each forwarded text goes up twice, as communication data and as log text, in the same
        // order.
        EXPECT_EQ(rig.texts(TM_LOGTEXT), data);
        for (const QString &t : data) {
            // A text with this prefix is a comment and anything else is window data. With the
            // empty mode both branches fail, so nothing at all may have been forwarded.
            if (t.startsWith(QLatin1String("Receive:"))) {
                EXPECT_TRUE(r.comments) << t.toStdString();
            } else {
                EXPECT_NE(r.window, nullptr) << t.toStdString();
            }
        }
        // What was not forwarded is still there.
        if (!r.comments) {
            // Fetched by a call, the comment has its line end and no "Receive:" in front, unlike
            // the forwarded form.
            EXPECT_EQ(askText(QStringLiteral("GetReceiveComments()")),
                      QStringLiteral("GetReceiveComments():got OK\r\n"));
        }
        if (!r.window) {
            EXPECT_TRUE(askText(QStringLiteral("GetCommWindowData()")).contains(QStringLiteral("[RX] - OK")));
        }
        // The module has to be gone before the next row replaces the COM5 link and builds its own
        // rig.
        m_rig.reset();
    }
}

} // namespace
