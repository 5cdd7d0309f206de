// The CAN interface module's firmware update state: scripted drivers for
// the course of an update, and one whole update of the Quendal adapter
// through the real driver, the simulated HID adapter and the stand-in
// bootloader library.
#include "caninterfacerig.h"
#include "fakecandriver.h"

#include "can/drivers/hid/torkcandriverquarra.h"
#include "can/drivers/hid/torkubllibrary.h"
#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

namespace {

// A static object, so it is constructed before main and no test has to register the message types
// itself.
static TestInitRegistrar s_types([] { registerModuleMessageTypes(); });

// What the scripted driver's update does, shared with the test.
struct UpdateScript {
    std::mutex mutex;
    bool required = true; // until the update succeeded
    bool startResult = true;
    QList<int> progress; // one value a call; the last one stays
    QString error;
    QStringList calls;

    // Takes values off the front until one is left, then repeats that one: {10, -1} gives 10, -1,
    // -1 and so on. Reaching 100 clears required, so the open that follows the update finds
    // nothing more to do. An empty list gives 0 and a negative value leaves required set.
    int nextProgress()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.append(QStringLiteral("progress"));
        if (progress.isEmpty())
            return 0;
        const int p = progress.size() > 1 ? progress.takeFirst() : progress.first();
        if (p >= 100)
            required = false;
        return p;
    }
    // Hands over the calls and empties the list, so a later look sees only what happened since
    // this one.
    QStringList takeCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out = calls;
        calls.clear();
        return out;
    }
};

// Opening, closing and reading stay those of FakeCanDriver; only the update calls, the error text
// and the version format come from the script. The class name given to the base must be one listed
// in the bus's opens, or open() fails.
class ScriptedUpdateDriver : public FakeCanDriver
{
public:
    ScriptedUpdateDriver(std::shared_ptr<FakeCanBus> bus, std::shared_ptr<UpdateScript> script)
        : FakeCanDriver(QStringLiteral("TorkCanDriverQuarra"), std::move(bus)),
          m_script(std::move(script))
    {
    }
    bool updateRequired(QString &) override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        return m_script->required;
    }
    // Version and path are filled in even when startResult is false, so a refused start differs
    // from an accepted one by its return value alone.
    bool startFirmwareUpdate(const QString &target, QString *fileVersion, QString *filePath) override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.append(QStringLiteral("start ") + target);
        *fileVersion = QStringLiteral("1.6.0.3");
        *filePath = QStringLiteral("/fw/Quendal_V1.6.0.3.hex");
        return m_script->startResult;
    }
    // No lock here: nextProgress() takes the mutex itself, and std::mutex can't be locked twice by
    // the same thread.
    int firmwareUpdateProgress() override { return m_script->nextProgress(); }
    void abortFirmwareUpdate() override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.append(QStringLiteral("abort"));
    }
    // Replaces the base's text, which depends on the adapter being alive. A scripted text is
    // therefore reported at every stage, also while the update is going well.
    QString errorText() override
    {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        return m_script->error;
    }
    QString versionText(const QString &version) override { return QStringLiteral("V") + version; }

private:
    std::shared_ptr<UpdateScript> m_script;
};

struct ScriptedRig {
    explicit ScriptedRig(const QString &port = QStringLiteral("quarra:1.6.0.3"))
    {
        bus->setOpens({QStringLiteral("TorkCanDriverQuarra")});
        bus->hardwareVersion = QStringLiteral("1.5.2.0");
        auto factory = makeFakeFactory(bus);
        // The lambda below holds copies of the shared pointers rather than this, so the drivers it
        // makes keep bus and script alive by themselves.
        auto s = script;
        auto b = bus;
        // Has to come after makeFakeFactory(), which registers a plain FakeCanDriver under the
        // same name; the scripted driver takes its place.
        factory->registerDriver(QStringLiteral("TorkCanDriverQuarra"),
                                [b, s] { return new ScriptedUpdateDriver(b, s); });
        rig = std::make_unique<CanInterfaceRig>(
            QMap<QString, QString>{{CanInterfaceKeys::Port, port}, {CanInterfaceKeys::Baudrate, "500K"}}, factory);
    }
    QList<TorkMessage> progressMessages() const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : rig->master.received) {
            if (m.type == TM_PROGRESS)
                out.append(m);
        }
        return out;
    }

    std::shared_ptr<FakeCanBus> bus = std::make_shared<FakeCanBus>();
    std::shared_ptr<UpdateScript> script = std::make_shared<UpdateScript>();
    // Declared last and so destroyed first: the module is gone before this struct lets go of bus
    // and script.
    std::unique_ptr<CanInterfaceRig> rig;
};

// The open request is held back during the update and answered once, after the adapter was opened
// again.
TEST(CanInterfaceUpdate, ProgressThenSuccessReopens)
{
    ScriptedRig r;
    r.script->progress = {1, 35, 70, 100};
    CanInterfaceRig &rig = *r.rig;
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitStatus(1));

    const QStringList infos = rig.infos();
    const QStringList course{"Current Version V1.5.2.0 - Updating to V1.6.0.3",
                             "Update file /fw/Quendal_V1.6.0.3.hex",
                             "Device Update to V1.6.0.3",
                             "Device Update Progress 1%",
                             "Device Update Progress 35%",
                             "Device Update Progress 70%",
                             "Device Update Success",
                             "Version check: V1.5.2.0 - ok"};
    // Each text is searched behind the one found before, which checks the order too. If one is
    // missing, indexOf gives -1 and qMax keeps the last good position, so the remaining texts are
    // still checked from there.
    int at = -1;
    for (const QString &text : course) {
        const int i = infos.indexOf(text, at + 1);
        EXPECT_GT(i, at) << text.toStdString() << " in " << infos.join(" | ").toStdString();
        at = qMax(at, i);
    }
    // The status has moved on to 1 by now, so the whole history is searched for 1011.
    bool updatingShown = false;
    for (const TorkMessage &m : rig.master.received)
        updatingShown |= m.type == TM_STATUS && m.data.toInt() == 1011;
    EXPECT_TRUE(updatingShown);

    // Only the two ends are sent as TM_PROGRESS, 0 as TS_INFO and 100 as TS_ANSWER; the steps 1,
    // 35 and 70 appear as infos alone.
    const QList<TorkMessage> progress = r.progressMessages();
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress.at(0).status, TS_INFO);
    EXPECT_EQ(progress.at(0).data.toInt(), 0);
    EXPECT_EQ(progress.at(1).status, TS_ANSWER);
    EXPECT_EQ(progress.at(1).data.toInt(), 100);
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, open.id), 1);
    const QStringList calls = r.script->takeCalls();
    EXPECT_EQ(calls.first(), QStringLiteral("start 1.6.0.3"));
    EXPECT_TRUE(calls.contains(QStringLiteral("abort"))) << "leaving the state aborts and closes";
}

TEST(CanInterfaceUpdate, SameProgressIsShownOnceAndCloseAborts)
{
    ScriptedRig r;
    r.script->progress = {5};
    CanInterfaceRig &rig = *r.rig;
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Device Update Progress 5%")));
    // Many cycles pass; the info is not repeated within 5 s.
    ASSERT_TRUE(waitUntil([&] { return r.script->takeCalls().count(QStringLiteral("progress")) > 0; }));
    QThread::msleep(600);
    // The sleep blocked this thread's event loop; messages that queued up meanwhile must be
    // handled before the infos are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.infos().count(QStringLiteral("Device Update Progress 5%")), 1);

    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(close.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitStatus(0));
    EXPECT_TRUE(rig.infos().contains(QStringLiteral("Device Update: User Abort")));
    EXPECT_TRUE(r.script->takeCalls().contains(QStringLiteral("abort")));
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, open.id), 0) << "the open request stays unanswered";
}

TEST(CanInterfaceUpdate, FailuresEndInError)
{
    // A refused start ends before any progress is polled, so it brings no TM_PROGRESS failure. In
    // the second case 10 is polled first, then -1 ends the update with one TS_FAIL message
    // carrying 100.
    struct Case {
        const char *name;
        bool startResult;
        QList<int> progress;
        const char *error;
        const char *info;
        int progressFail; // TM_PROGRESS TS_FAIL messages
    } cases[] = {
        {"start refused",
         false,
         {},
         "No firmware files available",
         "Device Update Error: No firmware files available",
         0},
        {"update failed", true, {10, -1}, "Firmware update error", "Device Update Error: Firmware update error", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that infos and messages of the first can't satisfy the
        // second.
        ScriptedRig r;
        r.script->startResult = c.startResult;
        r.script->progress = c.progress;
        r.script->error = QString::fromLatin1(c.error);
        CanInterfaceRig &rig = *r.rig;
        const TorkMessage open = rig.send(TM_COMM_OPEN);
        ASSERT_TRUE(rig.waitStatus(2000));
        EXPECT_TRUE(rig.infos().contains(QString::fromLatin1(c.info))) << rig.infos().join(" | ").toStdString();
        int fails = 0;
        for (const TorkMessage &m : r.progressMessages())
            fails += m.status == TS_FAIL && m.data.toInt() == 100 ? 1 : 0;
        EXPECT_EQ(fails, c.progressFail);
        EXPECT_EQ(CanInterfaceRig::countId(rig.master, open.id), 0);
    }
}

// An error text fails the update only together with a negative progress. With 20 it is shown as an
// info in place of the progress line, and the update goes on to 100.
TEST(CanInterfaceUpdate, ErrorTextDuringTheUpdateIsShownOnly)
{
    ScriptedRig r;
    r.script->progress = {20, 20, 100};
    r.script->error = QStringLiteral("Erasing old firmware");
    CanInterfaceRig &rig = *r.rig;
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id));
    EXPECT_TRUE(rig.infos().contains(QStringLiteral("Device Update: Erasing old firmware")));
    EXPECT_FALSE(rig.infos().contains(QStringLiteral("Device Update Progress 20%")));
    EXPECT_TRUE(rig.infos().contains(QStringLiteral("Device Update Success")));
}

TEST(CanInterfaceUpdate, ProgressStayingAtZeroCountsAsDone)
{
    // Waits the state's own 5 s in real time.
    ScriptedRig r;
    // A lasting 0 never reaches 100, so the script doesn't clear required by itself; the test does
    // that below.
    r.script->progress = {0};
    CanInterfaceRig &rig = *r.rig;
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Device Update to V1.6.0.3")));
    // 3 s is well inside the 5 s wait, so success must not be reported yet.
    QThread::msleep(3000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.infos().contains(QStringLiteral("Device Update Success")));
    {
        // The module thread is polling the script at this moment, hence the lock. Required has to
        // be cleared before the 5 s are over, or the next open would again be told that an update
        // is needed.
        std::lock_guard<std::mutex> lock(r.script->mutex);
        r.script->required = false;
    }
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 15000));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_TRUE(rig.infos().contains(QStringLiteral("Device Update Success")));
}

// --- the Quendal adapter, end to end ---------------------------------------------

struct Restart {
    SimulatedHidAdapter *sim;
};
// Plays the adapter coming back with new firmware once the bootloader library is started. The
// version answer is set before plugging in, so the driver can't read the old one from the returned
// device.
void restartAdapter(const char *, void *context)
{
    auto *r = static_cast<Restart *>(context);
    r->sim->setVersionAnswer("V1.6.0.3");
    r->sim->plug();
}

TEST(CanInterfaceUpdate, QuendalAdapterUpdatedEndToEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString programFolder = dir.path();
    ASSERT_TRUE(QDir().mkpath(programFolder + QStringLiteral("/Drivers/quarra")));
    const QString library = TorkUblLibrary::libraryPath(programFolder);
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_UBL_LIBRARY), library));
    QFile firmware(programFolder + QStringLiteral("/Drivers/quarra/Quendal_V1.6.0.3.hex"));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.close();

    // Must be the copied file the driver loads too: opening the same file again yields the same
    // library instance, so the script and hook set here are the ones the driver meets. The file it
    // was copied from would be loaded separately, with state of its own.
    void *handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "fakeUblReset"));
    auto script = reinterpret_cast<void (*)(int, const int *, int)>(dlsym(handle, "fakeUblScript"));
    auto setHook =
        reinterpret_cast<void (*)(void (*)(const char *, void *), void *)>(dlsym(handle, "fakeUblSetStartHook"));
    ASSERT_TRUE(reset && script && setHook);
    // Reset first, since it would otherwise undo the script and the hook.
    reset();
    const int statuses[] = {2, 2, 3, 4, 5, 6};
    script(0, statuses, 6);

    SimulatedHidAdapter sim;
    sim.setEmptyReadWaitCapMs(5);
    sim.setVersionAnswer("V1.5.2.0");
    sim.setHardwareAnswer("Rev3");
    Restart restart{&sim};
    setHook(restartAdapter, &restart);

    // Every look at the clock lets 6 s pass: each prescribed wait is over
    // by the next step.
    auto clock = std::make_shared<std::atomic<qint64>>(0);
    auto factory = std::make_shared<TorkCanDriverFactory>();
    factory->registerDriver(QStringLiteral("TorkCanDriverQuarra"), [&sim, programFolder, clock] {
        auto *driver = new TorkCanDriverQuarra(nullptr, &sim);
        driver->setProgramFolder(programFolder);
        // fetch_add returns the old value, so adding 6000 once more gives 6000, 12000, 18000 and
        // so on. The counter is shared by all drivers the factory makes, so time doesn't start
        // over when the adapter is opened again.
        driver->setClock([clock] { return clock->fetch_add(6000) + 6000; });
        return driver;
    });
    {
        // The inner scope ends the module and its driver while sim, the hook's context and the
        // library still exist.
        CanInterfaceRig rig({{CanInterfaceKeys::Port, "quarra"}, {CanInterfaceKeys::Baudrate, "500K"}}, factory);
        const TorkMessage open = rig.send(TM_COMM_OPEN);
        TorkMessage answer;
        ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 60000)) << rig.infos().join(" | ").toStdString();
        EXPECT_EQ(answer.status, TS_ANSWER);
        ASSERT_TRUE(rig.waitStatus(1));
        // Only presence is checked here, not order. The final version is put together from the
        // answer set in restartAdapter() and the unchanged "Rev3".
        const QStringList infos = rig.infos();
        for (const char *text :
             {"Current Version CAN V1.5.2.0.Rev3 - Updating to CAN V1", "Device Update to CAN V1.6.0.3",
              "Device Update: Firmware update started", "Device Update: Programming new firmware",
              "Device Update Success", "Version check: CAN V1.6.0.3.Rev3 - ok"})
            EXPECT_TRUE(infos.contains(QString::fromLatin1(text))) << text << " in " << infos.join(" | ").toStdString();
        // The restart had unplugged the old channel's device, so these show that the adapter was
        // really opened again, at the configured 500K.
        EXPECT_TRUE(sim.channelOpen());
        EXPECT_EQ(sim.bitRateCode(), 6);
    }
    dlclose(handle);
}

} // namespace
