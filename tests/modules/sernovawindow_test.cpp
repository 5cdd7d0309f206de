// The serial-terminal module in the main window: a project with an
// automation module and a serial-terminal module "Sernova01" below it, the
// real libraries in the test program folder, and a pty linked as COM5 that
// answers "OK" to "Hello". The automation script sends TM_SERNOVA requests
// through TorkSendMsg and prints the answers.
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/torkwinproject.h"
#include "scripting/torkcontentautomation.h"
#include "support/ptypair.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

namespace {

// The script is given by its bare name; the test writes it into the project folder before the
// project is opened.
const QString kProject =
    projectText(moduleXml("automation", "Automation", {{"ScriptFileName", "sernova.py"}}, QString(), "Bench automation")
                + moduleXml("sernova", "Sernova01", {}, QString(), "Sernova API Interface"));

// Adds a port folder and fresh copies of the libraries to the window fixture. Both are in place
// before a test opens its project.
class SernovaWindow : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_ports.isValid());
        qputenv("TORKWIN_SERIAL_DIR", m_ports.path().toLocal8Bit());
        // There is no compiled-in fallback here: with TORKWIN_BIN_DIR unset the copies below fail
        // and the test stops in SetUp().
        const QString built = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
        for (const char *f : {"libSernovaFunctions.so", "libSernovaAutomation.so", "libSvCoreFn.so"}) {
            const QString to = testProgramFolder() + QLatin1Char('/') + QLatin1String(f);
            // QFile::copy() does not overwrite, so a copy left in the program folder by an earlier
            // test would make it fail.
            QFile::remove(to);
            ASSERT_TRUE(QFile::copy(built + QLatin1Char('/') + QLatin1String(f), to)) << f;
        }
    }
    void TearDown() override
    {
        // The base class cleans up while the port folder is still set.
        WindowTest::TearDown();
        qunsetenv("TORKWIN_SERIAL_DIR");
    }
    QTemporaryDir m_ports;
};

TEST_F(SernovaWindow, ScriptTalksToThePtyThroughTheModule)
{
    PtyPair peer;
    ASSERT_TRUE(peer.linkAs(m_ports.path().toStdString(), "COM5"));
    std::string heard;
    // receive() blocks for up to 60 s until the 5 bytes of "Hello" are there, and the test's own
    // thread is needed to run the window meanwhile, so the device side gets its own thread.
    std::thread answering([&] {
        heard = peer.receive(5, 60000);
        if (heard == "Hello")
            peer.send("OK");
    });

    ASSERT_TRUE(writeProject(kProject));
    const QString folder = projectFolder;
    const QString fixture =
        QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR")) + QStringLiteral("/tests/serialterm/data/hello.ptp");
    // Each call waits for its answer, so the requests run strictly in order and every answer lands
    // in the log. The loop allows ten waits of 2000 ms, about 20 s, and ends early when an answer
    // ends in ":1". The %1 takes the path of the project file.
    const QString script =
        QStringLiteral("import Torkwin\n"
                       "def call(text):\n"
                       "    answer = Torkwin.TorkSendMsg('Sernova01:TM_SERNOVA:TS_REQUEST:' + text, 'w')\n"
                       "    print(answer)\n"
                       "    return answer\n"
                       "call('OpenProject(\"%1\")')\n"
                       "call('StartCommunication()')\n"
                       "call('SendSequence(\"Hello\")')\n"
                       "for attempt in range(10):\n"
                       "    if call('WaitForSequence(\"OK\",1,2000)').endswith(':1'):\n"
                       "        break\n")
            .arg(fixture);
    ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/sernova.py"), script.toUtf8()));

    makeWindow(0);
    ASSERT_TRUE(window->appControl(QStringLiteral("open,") + projectPath));
    TorkwinProject *p = window->project();
    // Persistent indexes follow their items if the model changes while the window works.
    const QPersistentModelIndex automation = itemOfType(QStringLiteral("automation"));
    const QPersistentModelIndex sernova = itemOfType(QStringLiteral("sernova"));
    ASSERT_TRUE(automation.isValid() && sernova.isValid());

    // What the serial-terminal module sends up.
    QStringList commData;
    QStringList infos;
    TorkModule *module = nullptr;
    ASSERT_TRUE(p->findModuleByIndex(sernova, module) && module);
    // Connected before the script starts, so nothing sent during the run is missed. The status
    // filter keeps answers to requests out of both lists.
    QObject::connect(module, &TorkModule::slaveOut, window.get(), [&](TorkMessage m) {
        if (m.type == TM_COMM_DATA && m.status == TS_INFO)
            commData << m.data.toString();
        else if (m.type == TM_INFOTEXT && m.status == TS_INFO)
            infos << m.data.toString();
    });

    window->selectPanel(QStringLiteral("Automation"));
    auto *panel = qobject_cast<TorkContentAutomation *>(p->panelMap().value(automation).data());
    ASSERT_NE(panel, nullptr);
    // The button and the log are found by object name, so renaming them in the panel breaks this
    // lookup.
    auto *play = panel->findChild<QAction *>(QStringLiteral("actionPlay"));
    auto *log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
    ASSERT_TRUE(play && log);
    play->trigger();

    // The result 1 is part of the text, so a wait that timed out does not match.
    const QString waited = QStringLiteral("Sernova01:TM_SERNOVA:TS_ANSWER:WaitForSequence(\"OK\",1,2000):1");
    const bool done = waitUntil([&] { return log->toPlainText().contains(waited); }, 120000);
    // The outcome is kept and the thread joined before it is asserted, because an ASSERT returns
    // from the test and destroying a joinable std::thread calls std::terminate(). After the join,
    // heard can be read without a lock.
    answering.join();
    ASSERT_TRUE(done) << log->toPlainText().toStdString();
    EXPECT_EQ(heard, "Hello");
    const QString text = log->toPlainText();
    std::cout << text.toStdString() << std::endl;
    EXPECT_TRUE(text.contains(QStringLiteral("Sernova01:TM_SERNOVA:TS_ANSWER:OpenProject(\"%1\"):").arg(fixture)));
    EXPECT_TRUE(text.contains(QStringLiteral("Sernova01:TM_SERNOVA:TS_ANSWER:StartCommunication():")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sernova01:TM_SERNOVA:TS_ANSWER:SendSequence(\"Hello\"):")));

    // The received "OK" went up as communication data; the channels show.
    EXPECT_TRUE(waitUntil([&] {
        // Window data may hold more than this one entry, so a piece is enough; the comment below
        // must be a whole text.
        for (const QString &d : commData) {
            if (d.contains(QLatin1String("[RX] - OK")))
                return true;
        }
        return false;
    })) << commData.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(commData.contains(QStringLiteral("Receive:got OK"))) << commData.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return infos.contains(QStringLiteral("Stat Open / Idle")); }))
        << infos.join(QLatin1Char('|')).toStdString();

    // The module's panel (the default module panel) with its status.
    window->selectPanel(QStringLiteral("Sernova01"));
    // Pictures are taken only when a folder is named; the checks do not depend on them.
    const QString shots = QString::fromLocal8Bit(qgetenv("TORKWIN_SCREENSHOT_DIR"));
    if (!shots.isEmpty()) {
        window->resize(1200, 720);
        // The condition never holds, which makes this a plain 300 ms pause before the picture is
        // grabbed.
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/sernova-module-in-window.png")));
    }

    // The device is unplugged: the module shows the lost port in the
    // warning band, not a green "Open".
    peer.closeMaster();
    // Reads the module's own current text and status rather than the recorded infos, as these are
    // what must stay after the loss.
    EXPECT_TRUE(waitUntil([&] { return module->runtimeInfo() == QStringLiteral("General I/O error on COM5"); }))
        << module->runtimeInfo().toStdString();
    EXPECT_TRUE(waitUntil([&] { return module->runtimeStatus() >= 1000 && module->runtimeStatus() < 2000; }))
        << module->runtimeStatus();
    if (!shots.isEmpty()) {
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/sernova-lost-port-in-window.png")));
    }
}

} // namespace
