// The data logger module on a host thread, between a master probe (its
// panels) and the scripted DAQ slave probe: live mode, recording, loading,
// and two loggers in one process.
#include "datalog/datalogkeys.h"
#include "dataloggerrig.h"

#include "datalog/datalogfiles.h"
#include "datalog/datalogstates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

// Messages cross between the module threads and the test thread through queued signals, and Qt can
// copy an argument that way only if its type is registered.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

const QString kPos = QStringLiteral("001.6064h.00h");
const QString kVel = QStringLiteral("001.606ch.00h");
// A configuration line has five fields here. The slave's answer repeats the line and appends a
// sixth, while samples, shared ids and clear requests use the first field alone as the key.
const QString kPosLine = QStringLiteral("001.6064h.00h,Position,integer32,Software,100");
const QString kVelLine = QStringLiteral("001.606ch.00h,Velocity,integer32,Software,100");

bool isIdsList(const TorkMessage &m)
{
    return m.type == TM_DAQ_SHARED_IDS_LIST;
}

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened yields the same empty array as an empty one. The callers
    // compare with text that is not empty, so a missing recording fails the comparison.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so an older file of that name is replaced. A short write counts as
    // failure; closing happens when f goes out of scope, before the caller hands the path to a
    // logger.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A recording of n lines of kPos, 10 ms apart, value = index, with its
// companion beside it.
bool writeRecording(const QString &path, int n, const std::function<QString(int)> &value = nullptr)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i) {
        QString line = sampleLine(kPos, i * 10, value ? value(i) : QString::number(i));
        // sampleLine ends its text with a single line feed. It is cut off here because recordings
        // end their lines with carriage return and line feed, as the logger's own output does in
        // RecordingLinesAndMarker.
        line.chop(1);
        bytes += (line + QStringLiteral("\r\n")).toLatin1();
    }
    // With n = 0 this leaves an empty recording that still has its companion, which LoadEdgeCases
    // needs: without the companion the load would fail before the emptiness mattered.
    return writeBytes(path, bytes) && writeBytes(companionXmlPath(path), "<MonitoringObjects/>\n");
}

// Running with kPos sampled by the slave (sixth field 1).
void startSampling(LoggerRig &rig, const QString &config = kPosLine + QLatin1Char('\n'))
{
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // Start has to come before the configuration. An idle logger answers TM_DAQ_CONFIG itself and
    // forgets it, so the slave would never be asked to sample.
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitStatus(101));
    const TorkMessage sent = rig.send(TM_DAQ_CONFIG, config);
    // Callers send samples as soon as this returns. The logger drops data that arrives ahead of
    // the slave's answer, so the answer must be awaited here.
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));
}

} // namespace

TEST(DataLogModule, FreshModuleAndTriggerInfo)
{
    LoggerRig rig;
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    EXPECT_EQ(rig.logger->runtimeStatus(), 0);
    // The trigger suffix follows the property alone: it appears while the module is idle, with no
    // condition configured and nothing being sampled.
    rig.setProperty(DataLogKeys::TriggerState, QStringLiteral("1"));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle (Trigger On)")));
    rig.setProperty(DataLogKeys::TriggerState, QStringLiteral("0"));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    EXPECT_EQ(rig.logger->autoSlaveTypes(), QStringLiteral("canusb,quendal,ethernet"));
    // The id list is no request of live mode.
    rig.send(TM_DAQ_SHARED_IDS_LIST);
    // That nothing arrives cannot be waited for as an event, so the test allows a fixed time
    // before it looks.
    LoggerRig::settle(300);
    EXPECT_TRUE(rig.ofType(TM_DAQ_SHARED_IDS_LIST).isEmpty());
}

TEST(DataLogModule, TriggerTimesAreCheckedAndCanonical)
{
    // Each row gives the key, the text offered, the expected verdict and the text left behind. A
    // refused time is replaced by the default, so "250000" becomes "1000"; an accepted one is
    // trimmed and loses leading zeros, so " 0250 " becomes "250". The upper limit 100000 itself is
    // allowed, and TriggerConfig text passes unchanged.
    const struct {
        const char *key;
        const char *value;
        bool ok;
        const char *stored;
    } cases[] = {
        {"PostTriggerTimeMsec", "250000", false, "1000"}, {"PostTriggerTimeMsec", "-1", false, "1000"},
        {"PostTriggerTimeMsec", "abc", false, "1000"},    {"PostTriggerTimeMsec", "", false, "1000"},
        {"PostTriggerTimeMsec", " 0250 ", true, "250"},   {"PostTriggerTimeMsec", "0", true, "0"},
        {"PreTriggerTimeMsec", "100000", true, "100000"}, {"PreTriggerTimeMsec", "100001", false, "4000"},
        {"PreTriggerTimeMsec", "1e3", false, "4000"},     {"TriggerConfig", "abc", true, "abc"},
    };
    // No rig is needed here: property checks and factory registration are called directly on a
    // module that was never started.
    TorkModDataLog logger;
    EXPECT_EQ(logger.property(DataLogKeys::PreTriggerTimeMsec), QStringLiteral("4000"));
    EXPECT_EQ(logger.property(DataLogKeys::PostTriggerTimeMsec), QStringLiteral("1000"));
    EXPECT_EQ(logger.property(DataLogKeys::TriggerState), QStringLiteral("0"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // checkProperty rewrites its argument in place, so the value has to be a fresh variable
        // for each row and is compared again after the call.
        QString value = QString::fromLatin1(c.value);
        EXPECT_EQ(logger.checkProperty(QString::fromLatin1(c.key), value), c.ok);
        EXPECT_EQ(value, QString::fromLatin1(c.stored));
    }
    // The gateway is already the via module of the three CAN interface types.
    const TorkModuleFactory none = [](QObject *) -> TorkModule * { return nullptr; };
    // Registering a second factory under a name that is already taken is refused, while the free
    // name below is accepted. The factory returns null because only the verdict of the
    // registration matters here.
    for (const char *type : {"canusb", "quendal", "ethernet"})
        EXPECT_FALSE(logger.addViaFactory(QString::fromLatin1(type), none)) << type;
    EXPECT_TRUE(logger.addViaFactory(QStringLiteral("other"), none));
    // Through the runtime the property keeps the default.
    logger.setProperty(DataLogKeys::PostTriggerTimeMsec, QStringLiteral("250000"));
    EXPECT_EQ(logger.property(DataLogKeys::PostTriggerTimeMsec), QStringLiteral("1000"));
}

TEST(DataLogModule, ConfigurationRoad)
{
    LoggerRig rig;
    // The slave's answer is held back so that the test can act in the gap between the request and
    // the answer, and can choose the sixth fields itself.
    rig.slave.setAutoAnswer(false);
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));

    // Idle: answered with its own text and forgotten.
    const QString config = kPosLine + QLatin1Char('\n') + kVelLine + QLatin1Char('\n');
    TorkMessage sent = rig.send(TM_DAQ_CONFIG, config);
    TorkMessage reply;
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &reply));
    EXPECT_EQ(reply.text(), config);
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitStatus(101));
    // The module thread writes the status first, then the info text.
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode"))) << rig.logger->runtimeInfo().toStdString();
    // The opened connection proves that the start has reached the slave. Only after that does an
    // empty request list show that the configuration sent while idle was really forgotten.
    ASSERT_TRUE(rig.slave.waitFor([](const DaqSlaveProbe &p) { return p.commOpenCount() == 1; }));
    LoggerRig::settle(300);
    EXPECT_TRUE(rig.slave.configRequests().isEmpty());

    // Running: passed on; data ahead of the answer is dropped.
    sent = rig.send(TM_DAQ_CONFIG, config);
    ASSERT_TRUE(rig.slave.waitFor([](const DaqSlaveProbe &p) { return p.configRequests().size() == 1; }));
    EXPECT_EQ(rig.slave.configRequests().first(), config);
    // This sample uses a valid key and differs from the later one only in time and value. Its loss
    // shows up in the sample count further down.
    rig.slave.sendData(sampleLine(kPos, 0, QStringLiteral("5")));
    LoggerRig::settle(100);
    // The two sixth fields differ on purpose. The panel gets the 1 unchanged but sees the 2 of the
    // second line as 0, so the reply is not a plain copy of the slave's answer.
    rig.slave.answerConfig(kPosLine + QStringLiteral(",1\n") + kVelLine + QStringLiteral(",2\n"));
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &reply));
    EXPECT_EQ(reply.text(), kPosLine + QStringLiteral(",1\n") + kVelLine + QStringLiteral(",0\n"));
    // The object of the sampled line exists, and its id is announced,
    // before any data; the other comes with its first sample.
    const int firstList = rig.indexOf(isIdsList);
    ASSERT_GE(firstList, 0);
    const QMap<QString, int> ids = parseSharedIdsList(rig.panel.received.at(firstList).text());
    EXPECT_EQ(ids.keys(), QStringList{kPos});
    EXPECT_EQ(rig.sampleCount(kPos), 0);

    // The third line carries a key that was never configured. It must neither create an object nor
    // disturb the two lines sent in the same message.
    rig.slave.sendData(sampleLine(kPos, 10, QStringLiteral("7")) + sampleLine(kVel, 10, QStringLiteral("2.5"))
                       + sampleLine(QStringLiteral("009.1000h.00h"), 10, QStringLiteral("1")));
    ASSERT_TRUE(
        rig.waitMessage([](const TorkMessage &m) { return isIdsList(m) && parseSharedIdsList(m.text()).size() == 2; }));
    // One and not two: the sample sent ahead of the answer was not kept for later either.
    EXPECT_EQ(rig.sampleCount(kPos), 1);
    EXPECT_EQ(rig.sampleCount(kVel), 1);
    EXPECT_FALSE(rig.sharedIds().contains(QStringLiteral("009.1000h.00h")));

    // Stop cancels; the next start sends the configuration again.
    rig.send(TM_STOP);
    ASSERT_TRUE(rig.slave.waitFor([](const DaqSlaveProbe &p) { return p.cancelCount() == 1; }));
    ASSERT_TRUE(rig.waitStatus(0));
    // The panel sends no configuration after this start. The second request at the slave must
    // therefore come from the text the logger remembered while it was running.
    rig.send(TM_START);
    ASSERT_TRUE(rig.slave.waitFor(
        [](const DaqSlaveProbe &p) { return p.commOpenCount() == 2 && p.configRequests().size() == 2; }));
    EXPECT_EQ(rig.slave.configRequests().last(), config);

    // An empty answer switches every object off: their lines are dropped.
    const int before = rig.panel.received.size();
    rig.slave.answerConfig(QString());
    ASSERT_TRUE(rig.waitMessage(
        [](const TorkMessage &m) { return m.type == TM_DAQ_CONFIG && m.status == TS_ANSWER && m.text().isEmpty(); },
        20000, before));
    rig.slave.sendData(sampleLine(kPos, 20, QStringLiteral("8")));
    LoggerRig::settle(300);
    // The one sample is the one from before the stop. It survived both the stop and the empty
    // answer, and the new line added nothing to it.
    EXPECT_EQ(rig.sampleCount(kPos), 1);
}

TEST(DataLogModule, ClearedObjectsKeepTheirIds)
{
    LoggerRig rig;
    startSampling(rig, kPosLine + QLatin1Char('\n') + kVelLine + QLatin1Char('\n'));
    rig.slave.sendData(sampleLine(kPos, 0, QStringLiteral("1")) + sampleLine(kVel, 0, QStringLiteral("2")));
    ASSERT_TRUE(waitUntil([&] { return rig.sampleCount(kPos) == 1 && rig.sampleCount(kVel) == 1; }));
    // The ids are noted before the clear so that they can be compared with a list sent after it.
    const QMap<QString, int> ids = rig.sharedIds();
    {
        // Live objects are capped.
        SampleObjectClaim claim(ids.value(kPos), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        EXPECT_FALSE(claim->keepAll);
    }
    // Control 3 clears the objects named behind it. The second key is unknown to the logger and
    // must not keep the first from being cleared.
    rig.control(QStringLiteral("3,") + kPos + QStringLiteral(",009.1000h.00h"));
    ASSERT_TRUE(waitUntil([&] { return rig.sampleCount(kPos) == 0; }));
    EXPECT_EQ(rig.sampleCount(kVel), 1);
    const int lists = rig.ofType(TM_DAQ_SHARED_IDS_LIST).size();
    // A list that arrived before the clear would match trivially, so the comparison waits for one
    // more list to come in.
    ASSERT_TRUE(waitUntil([&] { return rig.ofType(TM_DAQ_SHARED_IDS_LIST).size() > lists; }));
    EXPECT_EQ(rig.sharedIds(), ids);
}

TEST(DataLogModule, SummaryOnceASecondLeavesOutABusyObject)
{
    LoggerRig rig;
    startSampling(rig, kPosLine + QLatin1Char('\n') + kVelLine + QLatin1Char('\n'));
    rig.slave.sendData(sampleLine(kPos, 0, QStringLiteral("1234567")) + sampleLine(kVel, 0, QStringLiteral("0.25")));
    const auto summaryWith = [](const QString &text) {
        return [text](const TorkMessage &m) { return m.type == TM_DAQ_DATA && m.text().contains(text); };
    };
    ASSERT_TRUE(rig.waitMessage(summaryWith(QStringLiteral(",1234567.000\n"))));
    const QList<TorkMessage> summaries = rig.ofType(TM_DAQ_DATA, TS_INFO);
    const TorkMessage &last = summaries.last();
    // A summary holds the latest sample of each object with its own time and three decimals: 0.25
    // becomes 0.250, and 1234567 stays written out in full instead of turning into an exponent.
    EXPECT_EQ(last.text(),
              sampleLine(kPos, 0, QStringLiteral("1234567.000")) + sampleLine(kVel, 0, QStringLiteral("0.250")));

    // A summary comes once a second, each after an id list. Stamped as the
    // module hands them on, so that a busy test thread does not shift them.
    std::mutex stampMutex;
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    // The direct connection runs the lambda in the thread that emits the signal, not in the test
    // thread. That is why the list of times is guarded by the mutex, here and where it is read.
    const QMetaObject::Connection stamp = QObject::connect(
        rig.logger, &TorkModule::slaveOut, rig.logger,
        [&](TorkMessage m) {
            if (m.type == TM_DAQ_DATA) {
                std::lock_guard<std::mutex> lock(stampMutex);
                times.append(clock.elapsed());
            }
        },
        Qt::DirectConnection);
    const int from = rig.panel.received.size();
    ASSERT_TRUE(waitUntil([&] { return rig.ofType(TM_DAQ_DATA, TS_INFO).size() >= summaries.size() + 4; }, 20000));
    // Disconnecting before the times are evaluated keeps later summaries from adding to a list
    // that is local to this test.
    QObject::disconnect(stamp);
    // Looking at i - 1 is valid from the first round on, because the messages received earlier in
    // the test put the start above 0.
    for (int i = from; i < rig.panel.received.size(); ++i) {
        if (rig.panel.received.at(i).type == TM_DAQ_DATA) {
            EXPECT_TRUE(isIdsList(rig.panel.received.at(i - 1)));
        }
    }
    {
        std::lock_guard<std::mutex> lock(stampMutex);
        // The wait asks for four more summaries than the snapshot held, but one of them may have
        // gone out before the stamp was connected, so three stamps are enough.
        ASSERT_GE(times.size(), 3);
        for (int i = 1; i < times.size(); ++i)
            EXPECT_GE(times.at(i) - times.at(i - 1), 800) << i;
    }

    // An object held by another reader for longer than the summary's claim
    // is left out of that summary; the other stays in.
    const int posId = rig.sharedIds().value(kPos);
    // Both flags are shared with the reader thread: held tells the test that the claim attempt is
    // over, release lets the reader drop the claim and end.
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread reader([&] {
        SampleObjectClaim claim(posId, kClaimTimeoutMs);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // Messages from before the claim are skipped, so the summary that is found was received while
    // the reader was holding the object.
    const int heldFrom = rig.panel.received.size();
    // The result is kept and asserted only after the join. A failing ASSERT would return at once,
    // and destroying a thread that is still joinable terminates the whole process.
    const bool got = rig.waitMessage(
        [](const TorkMessage &m) { return m.type == TM_DAQ_DATA && !m.text().contains(QStringLiteral("6064h")); },
        20000, heldFrom);
    release = true;
    reader.join();
    ASSERT_TRUE(got);
    const int i = rig.indexOf(
        [](const TorkMessage &m) { return m.type == TM_DAQ_DATA && !m.text().contains(QStringLiteral("6064h")); },
        heldFrom);
    EXPECT_EQ(rig.panel.received.at(i).text(), sampleLine(kVel, 0, QStringLiteral("0.250")));
}

TEST(DataLogModule, RecordingLinesAndMarker)
{
    QTemporaryDir dir;
    const QString run1 = dir.filePath(QStringLiteral("run1.csv"));
    LoggerRig rig;
    startSampling(rig);
    rig.setProperty(DataLogKeys::PreTriggerTimeMsec, QStringLiteral("1000"));
    // With this condition the first sample below, 1, does not trigger and the second, 1234567,
    // does. The first lies 10 ms ahead of the trigger, well inside the pre-trigger time of 1000
    // ms.
    rig.setProperty(DataLogKeys::TriggerConfig, QStringLiteral("001.6064h.00h > 5"));
    rig.setProperty(DataLogKeys::TriggerState, QStringLiteral("1"));
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Live Mode (Trigger On)")));

    TorkMessage sent = rig.control(QStringLiteral("1,") + run1);
    TorkMessage reply;
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &reply));
    EXPECT_EQ(reply.text(), QStringLiteral("1"));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode (Trigger On) (Recording)")));
    // A second start keeps the first file.
    sent = rig.control(QStringLiteral("1,") + dir.filePath(QStringLiteral("other.csv")));
    // The second request is answered like the first and not refused. That its path was ignored is
    // shown at the end, where other.csv must not exist.
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &reply));
    EXPECT_EQ(reply.text(), QStringLiteral("1"));

    rig.slave.sendData(sampleLine(kPos, 0, QStringLiteral("1")) + sampleLine(kPos, 10, QStringLiteral("1234567")));
    // Waiting until both samples are counted keeps the stop request from overtaking them, since
    // samples come from the slave's side and control requests from the panel's.
    ASSERT_TRUE(waitUntil([&] { return rig.sampleCount(kPos) == 2; }));
    rig.control(QStringLiteral("2"));
    // The recording text has to be gone from the info before the file is read; until then the
    // recording may still be open.
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Live Mode (Trigger On)")));
    // Three lines come from two samples. The trigger writes a marker with the time and value of
    // the sample that met the condition, plus the condition as an extra field, and it stands ahead
    // of the sample's own line. Values are recorded as they were received, without the three
    // decimals of a summary.
    EXPECT_EQ(readAll(run1),
              (sampleLine(kPos, 0, QStringLiteral("1")).chopped(1) + QStringLiteral("\r\n")
               + sampleLine(kPos, 10, QStringLiteral("1234567,001.6064h.00h > 5")).chopped(1) + QStringLiteral("\r\n")
               + sampleLine(kPos, 10, QStringLiteral("1234567")).chopped(1) + QStringLiteral("\r\n"))
                  .toLatin1());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.csv"))));
}

TEST(DataLogModule, RecordingThatCannotOpenIsReported)
{
    QTemporaryDir dir;
    // A plain file stands where the path needs a directory. Opening a file below it fails for root
    // too, which missing permissions would not guarantee.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeBytes(plain, "x"));
    LoggerRig rig;
    startSampling(rig);
    const TorkMessage sent = rig.control(QStringLiteral("1,") + plain + QStringLiteral("/run1.csv"));
    TorkMessage reply;
    ASSERT_TRUE(rig.waitReply(sent, TS_FAIL, &reply));
    EXPECT_TRUE(reply.text().startsWith(QStringLiteral("1,"))) << reply.text().toStdString();
    EXPECT_TRUE(reply.text().contains(plain)) << reply.text().toStdString();
    LoggerRig::settle(100);
    EXPECT_EQ(rig.logger->runtimeInfo(), QStringLiteral("Live Mode"));
    // The failure must be the only reply: a TS_ANSWER as well would tell the panel that the
    // recording is running.
    EXPECT_TRUE(rig.ofType(TM_DAQ_CONTROL, TS_ANSWER).isEmpty());
}

TEST(DataLogModule, RecordingWriteFailureEndsTheRecordingOnce)
{
    QTemporaryDir dir;
    const QString run1 = dir.filePath(QStringLiteral("run1.csv"));
    LoggerRig rig;
    startSampling(rig);
    TorkMessage sent = rig.control(QStringLiteral("1,") + run1);
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));

    // A full disk: the file may not grow past 200 bytes. Root ignores file
    // modes, so a size limit is the way to make a write fail.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write goes past the size limit. With the signal
    // ignored, the write returns an error instead, which is the case the logger has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString lines;
    // Each line carries the 13 characters of the key, so 20 lines hold at least 260 bytes and are
    // sure to cross the limit of 200.
    for (int i = 0; i < 20; ++i)
        lines += sampleLine(kPos, i, QString::number(i));
    rig.slave.sendData(lines);
    // The outcome is stored and asserted only after the limit and the signal handler are restored.
    // Both apply to the whole process, and an early return would leave them in force for the tests
    // that follow.
    const bool failed =
        rig.waitMessage([](const TorkMessage &m) { return m.type == TM_DAQ_CONTROL && m.status == TS_FAIL; });
    const bool ended = rig.waitInfo(QStringLiteral("Live Mode"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(rig.ofType(TM_DAQ_CONTROL, TS_FAIL).first().text().startsWith(QStringLiteral("1,")));
    // This sample arrives after the recording has ended. It must be kept in memory without causing
    // a second failure message.
    rig.slave.sendData(sampleLine(kPos, 100, QStringLiteral("1")));
    LoggerRig::settle(400);
    EXPECT_EQ(rig.ofType(TM_DAQ_CONTROL, TS_FAIL).size(), 1);
    EXPECT_EQ(rig.sampleCount(kPos), 21); // the samples themselves are kept
}

TEST(DataLogModule, LoadingInBatchesWithoutLoopPeriods)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ASSERT_TRUE(writeRecording(path, 2500));
    LoggerRig rig;
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // Control 5 with 1 switches the idle logger to file mode, where it waits for a file with
    // status 1201; 5 with 0 leads back to live mode.
    rig.control(QStringLiteral("5,1"));
    ASSERT_TRUE(rig.waitStatus(1201));
    EXPECT_EQ(rig.logger->runtimeInfo(), QStringLiteral("No recording loaded"));
    // A long loop period: only the self-wake lets the batches follow at once.
    rig.logger->setLoopPeriodMs(20000);
    QElapsedTimer t;
    t.start();
    const TorkMessage sent = rig.control(QStringLiteral("4,") + path);
    TorkMessage reply;
    // The wait of 15 s is shorter than the loop period of 20 s. A load that depended on the next
    // regular loop for its next batch would miss it.
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &reply, 15000));
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(reply.text(), QStringLiteral("4,") + path + QLatin1Char(',') + companionXmlPath(path));
    EXPECT_EQ(rig.logger->runtimeStatus(), 201);
    // Progress before the answer, once per percent, the last one complete.
    const QList<TorkMessage> progress = rig.ofType(TM_DAQ_CONTROL, TS_INFO);
    // One message per percent makes 100 for the steps 1 to 100, and 101 if 0 percent is reported
    // as well.
    ASSERT_GE(progress.size(), 100);
    ASSERT_LE(progress.size(), 101);
    const qint64 size = QFileInfo(path).size();
    EXPECT_EQ(progress.last().text(), QStringLiteral("4,%1,%1,100").arg(size));
    // The id list follows the answer to the load, and sampleCount needs the id from it, so
    // counting any earlier could miss the object.
    ASSERT_TRUE(rig.waitMessage(isIdsList));
    EXPECT_EQ(rig.sampleCount(kPos), 2500);
    {
        // Loaded objects keep everything.
        SampleObjectClaim claim(rig.sharedIds().value(kPos), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        EXPECT_TRUE(claim->keepAll);
    }
    rig.logger->setLoopPeriodMs(15);
}

TEST(DataLogModule, LoadEdgeCases)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    ASSERT_TRUE(writeRecording(empty, 0));
    const QString lonely = dir.filePath(QStringLiteral("lonely.csv"));
    ASSERT_TRUE(writeBytes(lonely, "x\r\n"));
    const QString big = dir.filePath(QStringLiteral("big.csv"));
    // The size matters: 20000 lines keep the load busy long enough for the cancel sent right
    // behind the request to find it still running.
    ASSERT_TRUE(writeRecording(big, 20000));

    LoggerRig rig;
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    rig.control(QStringLiteral("5,1"));
    ASSERT_TRUE(rig.waitStatus(1201));

    // Empty: straight to Loaded, no progress, an empty id list.
    TorkMessage sent = rig.control(QStringLiteral("4,") + empty);
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));
    EXPECT_TRUE(rig.ofType(TM_DAQ_CONTROL, TS_INFO).isEmpty());
    ASSERT_TRUE(rig.waitMessage(isIdsList));
    // A recording without lines creates no objects, but the list is sent all the same, with empty
    // text, so a panel learns that the load is over.
    EXPECT_EQ(rig.ofType(TM_DAQ_SHARED_IDS_LIST).last().text(), QString());

    // No companion.
    sent = rig.control(QStringLiteral("4,") + lonely);
    TorkMessage reply;
    ASSERT_TRUE(rig.waitReply(sent, TS_FAIL, &reply));
    EXPECT_EQ(reply.text(), QStringLiteral("4,The required XML file %1 was not found.").arg(companionXmlPath(lonely)));
    EXPECT_TRUE(rig.waitStatus(2200));
    EXPECT_EQ(rig.logger->runtimeInfo(), QStringLiteral("Log Viewer Error"));

    // Cancel right behind the request: echoed, and back to NotLoaded.
    sent = rig.control(QStringLiteral("4,") + big);
    const TorkMessage cancel = rig.control(QStringLiteral("4"), TS_CANCEL);
    ASSERT_TRUE(rig.waitReply(cancel, TS_CANCEL, &reply));
    EXPECT_EQ(reply.text(), QStringLiteral("4"));
    EXPECT_TRUE(rig.waitStatus(1201));

    // The id list is answered in file mode.
    const int before = rig.ofType(TM_DAQ_SHARED_IDS_LIST).size();
    rig.send(TM_DAQ_SHARED_IDS_LIST);
    EXPECT_TRUE(waitUntil([&] { return rig.ofType(TM_DAQ_SHARED_IDS_LIST).size() == before + 1; }));
}

TEST(DataLogModule, TriggersChangedWhileLoadedAndReloadKeepsCaptures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    // 0 everywhere, 10 from line 50 on (500 ms).
    ASSERT_TRUE(writeRecording(path, 100, [](int i) { return i >= 50 ? QStringLiteral("10") : QStringLiteral("0"); }));
    LoggerRig rig;
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    rig.control(QStringLiteral("5,1"));
    ASSERT_TRUE(rig.waitStatus(1201));
    TorkMessage sent = rig.control(QStringLiteral("4,") + path);
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));
    ASSERT_TRUE(rig.waitMessage(isIdsList));
    // The first load runs with the trigger off and so keeps all 100 lines, which is the measure
    // for the reduced count after the reload.
    EXPECT_EQ(rig.sampleCount(kPos), 100);

    rig.setProperty(DataLogKeys::PreTriggerTimeMsec, QStringLiteral("100"));
    rig.setProperty(DataLogKeys::PostTriggerTimeMsec, QStringLiteral("100"));
    rig.setProperty(DataLogKeys::TriggerConfig, QStringLiteral("001.6064h.00h > 5"));
    rig.setProperty(DataLogKeys::TriggerState, QStringLiteral("1"));
    // Changed trigger settings do not touch the objects already loaded. The logger only reports
    // that they no longer fit the settings, and the file has to be requested again.
    ASSERT_TRUE(rig.waitStatus(1203));
    // No "(Trigger On)" in file mode.
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Triggers config. changed - please reload file")));

    const int lists = rig.ofType(TM_DAQ_SHARED_IDS_LIST).size();
    sent = rig.control(QStringLiteral("4,") + path);
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));
    ASSERT_TRUE(waitUntil([&] { return rig.ofType(TM_DAQ_SHARED_IDS_LIST).size() > lists; }));
    EXPECT_EQ(rig.logger->runtimeStatus(), 201);
    const int id = rig.sharedIds().value(kPos);
    // The claim is declared after the rig and so is released before the rig is destroyed.
    SampleObjectClaim claim(id, kClaimTimeoutMs);
    ASSERT_TRUE(claim);
    // 400..600 ms: lines 40 to 60, and the marker.
    EXPECT_EQ(claim->samples.size(), 21u);
    EXPECT_EQ(claim->textSamples.size(), 1u);
    EXPECT_EQ(claim->textSamples.begin()->second.text, QStringLiteral("001.6064h.00h > 5"));
}

TEST(DataLogModule, TwoLoggersKeepEachOthersObjects)
{
    QTemporaryDir dir;
    const QString run1 = dir.filePath(QStringLiteral("run1.csv"));
    const QString rec = dir.filePath(QStringLiteral("rec.csv"));
    ASSERT_TRUE(writeRecording(rec, 10));

    LoggerRig one(QStringLiteral("logger1"));
    // The second rig is held by a pointer so that it can be destroyed in the middle of the test
    // while the first goes on.
    auto two = std::make_unique<LoggerRig>(QStringLiteral("logger2"));
    startSampling(one);
    startSampling(*two);
    // Both loggers use the same key with different values. Each must count one sample, so objects
    // are kept apart by logger and not shared by key.
    one.slave.sendData(sampleLine(kPos, 0, QStringLiteral("1")));
    two->slave.sendData(sampleLine(kPos, 0, QStringLiteral("2")));
    ASSERT_TRUE(waitUntil([&] { return one.sampleCount(kPos) == 1 && two->sampleCount(kPos) == 1; }));
    // The recording begins after the first sample has been counted, so that sample must not turn
    // up in the file.
    const TorkMessage sent = one.control(QStringLiteral("1,") + run1);
    ASSERT_TRUE(one.waitReply(sent, TS_ANSWER));

    // Two goes to file mode, loads, comes back to live mode, and ends.
    two->send(TM_STOP);
    ASSERT_TRUE(two->waitStatus(0));
    two->control(QStringLiteral("5,1"));
    ASSERT_TRUE(two->waitStatus(1201));
    const TorkMessage load = two->control(QStringLiteral("4,") + rec);
    ASSERT_TRUE(two->waitReply(load, TS_ANSWER));
    EXPECT_EQ(one.sampleCount(kPos), 1);
    // The id list of the load follows its answer.
    ASSERT_TRUE(waitUntil([&] { return two->sampleCount(kPos) == 10; }));
    // The id is noted now because leaving file mode removes the object, and the claim below has to
    // ask for exactly this one.
    const int loadedId = two->sharedIds().value(kPos);
    two->control(QStringLiteral("5,0"));
    ASSERT_TRUE(two->waitStatus(0));
    // Back in live mode two's own objects are gone, one's are not.
    EXPECT_EQ(claimObj(loadedId, 100), nullptr);
    EXPECT_EQ(one.sampleCount(kPos), 1);
    two.reset();
    EXPECT_EQ(one.sampleCount(kPos), 1);

    // One's recording went on through all of it.
    one.slave.sendData(sampleLine(kPos, 10, QStringLiteral("3")));
    ASSERT_TRUE(waitUntil([&] { return one.sampleCount(kPos) == 2; }));
    one.control(QStringLiteral("2"));
    ASSERT_TRUE(one.waitInfo(QStringLiteral("Live Mode")));
    // Only the sample sent after the start of the recording is in the file. Neither the earlier
    // sample of this logger nor the sample and the loaded lines of the other one got into it.
    EXPECT_EQ(readAll(run1),
              (sampleLine(kPos, 10, QStringLiteral("3")).chopped(1) + QStringLiteral("\r\n")).toLatin1());
}

// An object sampled by software that brings nothing is named, and the
// state leaves the healthy band until it delivers.
TEST(DataLogModule, SilentObjectIsNamedUntilItDelivers)
{
    // The shortened grace time is a static setting shared by the whole process. The destructor
    // resets it even when an ASSERT leaves the test early, and since the guard is declared before
    // the rig, it outlives the logger.
    struct GraceGuard {
        GraceGuard() { DataLogStates::setSilentGraceForTests(400); }
        ~GraceGuard() { DataLogStates::setSilentGraceForTests(0); }
    } grace;
    LoggerRig rig;
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitStatus(101));
    const TorkMessage sent = rig.send(TM_DAQ_CONFIG, kPosLine + QLatin1Char('\n') + kVelLine + QLatin1Char('\n'));
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER));
    std::atomic<bool> both{false};
    // The stream delivers the first object in each tick, 50 ms of sample time apart, and the
    // second only once the flag is set. The slave as a whole is thus alive while one object stays
    // silent.
    rig.slave.startStream(50, [&both](qint64 tick) {
        const QString pos = sampleLine(kPos, tick * 50, QStringLiteral("1"));
        return both ? pos + sampleLine(kVel, tick * 50, QStringLiteral("2")) : pos;
    });
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode - no samples from 001.606ch.00h (no answer)")))
        << rig.logger->runtimeInfo().toStdString();
    EXPECT_TRUE(rig.waitStatus(1100)) << rig.logger->runtimeStatus();
    // A reason from the slave is shown as it is.
    rig.slave.sendData(kVel + QStringLiteral(",abort 06020000h\n"), TS_FAIL);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode - no samples from 001.606ch.00h (abort 06020000h)")))
        << rig.logger->runtimeInfo().toStdString();
    // The first samples of the silent object must clear both the name in the info text and the
    // status 1100, without a restart or a new configuration.
    both = true;
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode"))) << rig.logger->runtimeInfo().toStdString();
    EXPECT_TRUE(rig.waitStatus(101)) << rig.logger->runtimeStatus();
    // The stream's function refers to the local flag, which is destroyed before the rig, so the
    // stream has to stop before the test returns.
    rig.slave.stopStream();
}
